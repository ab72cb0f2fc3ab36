NOP
.org 0
.dw 1, 2
.org 0x7fff
NOP
NOP
.data
.org 0xffff
.dw 1
