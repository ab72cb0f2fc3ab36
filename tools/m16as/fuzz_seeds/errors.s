FOO R0
XOR R4, 0x10
.org later
a: NOP
a: NOP
.db 256
.file "x
LD R0, [R8
.global nowhere
