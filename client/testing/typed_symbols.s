; Typed symbols of every kind, for the tests of the debugger's types, values
; and expressions: scalars, an enum, structs (nested, self-referencing, with
; bit fields), a union, arrays of one and two dimensions, pointers to data
; and to code, and a routine with parameters, locals and a static.
        .processor qz5t200
        .global main, tick, i16, u16, l32, ul32, pt, grid, p, n1, n2, fl, w, sh, fp, big, total

        .struct point
        .member x, int
        .member y, int
        .ends

        .enum mode, 1
        .member IDLE
        .member RUNNING
        .member STOPPED, 7
        .ends

        .struct node
        .member value, unsigned char
        .member next, struct node *
        .ends

        .struct flags
        .member ready, unsigned char : 1
        .member level, unsigned char : 3
        .member count, unsigned int : 10
        .member tail, char
        .ends

        .union word
        .member whole, unsigned int
        .member bytes, unsigned char [2]
        .ends

        .struct shape
        .member kind, enum mode
        .member corners, struct point [2]
        .member name, char [4]
        .ends

        .data
        .org    0x40
i16:    .dw     -2                      ; int i16 = -2;
u16:    .dw     0xBEEF                  ; unsigned int u16 = 0xbeef;
l32:    .dw     0x5678, 0x1234          ; long l32 = 0x12345678;
ul32:   .dw     0xFFFF, 0xFFFF          ; unsigned long ul32 = 0xffffffff;
ch:     .db     65                      ; static char ch = 'A';
uc:     .db     200                     ; static unsigned char uc = 200;
sc:     .db     0x80                    ; static char sc = -128;
sh16:   .dw     -300                    ; static short sh16 = -300;
f32:    .dw     0x0000, 0x3FC0          ; static float f32 = 1.5;
m:      .db     1                       ; static enum mode m = RUNNING;
pt:     .dw     3, -4                   ; struct point pt = {3, -4};
grid:   .db     1, 2, 3, 4, 5, 6        ; unsigned char grid[2][3];
pts:    .dw     1, 2, 3, 4              ; static struct point pts[2];
p:      .dw     pt                      ; struct point *p = &pt;
cp:     .dw     grid+4                  ; static unsigned char *cp = &grid[1][1];
vp:     .dw     0                       ; static void *vp;
n1:     .db     10                      ; struct node n1 = {10, &n2};
        .dw     n2
n2:     .db     20                      ; struct node n2 = {20, 0};
        .dw     0
fl:     .db     0x0B, 0x01, 0x02, 120   ; struct flags fl = {1, 5, 513, 'x'};
w:      .dw     0x1234                  ; union word w;
sh:     .db     2                       ; struct shape sh = {2, {{1, 2}, {3, 4}}, "ab"};
        .dw     1, 2, 3, 4
        .db     "ab", 0, 0
fp:     .dw     tick                    ; void (*fp)() = tick;
total:  .dw     7                       ; int total = 7;
tick_times: .dw 3
tick_total: .dw 0x0001, 0x0002
tick_calls: .dw 5

        .type   i16, int
        .type   u16, unsigned int
        .type   l32, long
        .type   ul32, unsigned long
        .type   ch, char
        .type   uc, unsigned char
        .type   sc, char
        .type   sh16, short
        .type   f32, float
        .type   m, enum mode
        .type   pt, struct point
        .type   grid, unsigned char [2][3]
        .type   pts, struct point [2]
        .type   p, struct point *
        .type   cp, unsigned char *
        .type   vp, void *
        .type   n1, struct node
        .type   n2, struct node
        .type   fl, struct flags
        .type   w, union word
        .type   sh, struct shape
        .type   fp, void (*)()
        .type   total, int

        .bss
        .org    0x100
big:    .ds     300                     ; unsigned char big[300];
        .type   big, unsigned char [300]

        .code
        .file   "typed.c"
        .org    0
        .func   main
        .line   10
        NOP
        .line   11
        CALL    tick
        .line   12
        JMP     main
        .endfunc

        .func   tick
        .param  step, R0, unsigned char
        .param  times, tick_times, int
        .local  total, tick_total, long
        .static calls, tick_calls, unsigned int
        .line   20
        INC     tick_calls
        .line   21
        CRET
        .endfunc
