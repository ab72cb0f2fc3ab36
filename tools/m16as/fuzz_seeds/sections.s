        .processor qz5t200
        .bss
        .org  0x30
flags:  .ds   2
        .code
        NOP
        .org  0x100
table:  .dw   0x1234, -1
        .db   1, 2, 3
        .data
        .org  0x40
text:   .db   "hi\n\x41", 0
        .dw   0xBEEF
