; The program of the stepping tests: src/prog.c compiled by hand. The build
; assembles it with m16as into <build>/tests/e2e/stepping.cof. It has no
; computed jump, so a breakpoint whose line can only be entered from the
; word before it is armed on that word and stops at the line itself.

        .processor qz5t200
        .global main, twice, spin, wait

        .bss
        .org    0x20
total:  .ds     1
count:  .ds     1
flag:   .ds     1
lap:    .ds     1
left:   .ds     1

        .code
        .file   "prog.c"
        .org    0
        .line   19
        JMP     main            ; 0x00: the reset vector

        .func   twice
        .line   10
        MOV     R1, R0          ; 0x01: return x + x;
        ADD     R0, R1          ; 0x02
        .line   11
        CRET                    ; 0x03
        .endfunc

        .func   spin
        .line   15
        CLR     lap             ; 0x04: lap = 0;
round:
        .line   16
        DECJZ   lap             ; 0x05: while (--lap != 0);
        JMP     round           ; 0x06
        .line   17
        CRET                    ; 0x07
        .endfunc

        .func   main
        .line   21
        MOV     R0, #1          ; 0x08: five words in a row (kept in registers)
        MOV     R1, #2          ; 0x09
        MOV     R2, #3          ; 0x0a
        MOV     R3, #4          ; 0x0b
        MOV     R4, #5          ; 0x0c
        .line   22
        MOV     count, R1       ; 0x0d: if (--count == 0) flag = 0;
        DECJZ   count           ; 0x0e: count 2 -> 1, so the skip is not taken
        CLR     flag            ; 0x0f
        MOV     total, R0       ; 0x10: total = 1;
        .line   23
        CALL    twice           ; 0x11: total = twice(total);
        MOV     total, R0       ; 0x12
        .line   24
        MOV     R0, #3          ; 0x13: wait(3);
        CALL    wait            ; 0x14
        .line   25
        CALL    spin            ; 0x15: spin();
forever:
        .line   27
        INC     lap             ; 0x16: lap++;
        .line   26
        JMP     forever         ; 0x17: for (;;)
        .endfunc

; ------------------------------------------------------- lib.c: library code
        .file   "lib.c"
        .func   wait
        .line   3
        MOV     left, R0        ; 0x18
again:
        .line   4
        DECJZ   left            ; 0x19
        JMP     again           ; 0x1a
        .line   5
        CRET                    ; 0x1b
        .endfunc
