        .struct node
        .member value, unsigned char
        .member bits, unsigned int : 5
        .member next, struct node *
        .ends
        .enum mode, 1
        .member IDLE
        .member RUN, 7
        .ends
        .union u
        .member whole, long
        .member part, char [4]
        .ends
        .data
n:      .db 1, 0, 0
        .dw n
        .type n, struct node
g:      .ds 6
        .type g, unsigned char (*[3])
        .code
        .func f
        .param a, R0, int
        .local b, g, enum mode
        .static c, n, union u *
        NOP
        .endfunc
