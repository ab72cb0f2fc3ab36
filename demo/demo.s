; The demo program of the morvak16 debug tools: demo/src/main.c compiled by
; hand. The build assembles it with m16as into <build>/demo/demo.cof.
;
; Calling convention: the argument in R0, the result in R0.
; Memory: 8K program words (run with PROGRAM_WORDS 8192); the last 8 words,
; 0x1FF8-0x1FFF, are the debugger's reserved area and stay empty.

        .processor qz5t200      ; 8K words: the upper page is 0x1000-0x1FFF
        .global main, tick, pattern, delay
        .global counter, limit, countdown, laps, lamp, seen, shown, total, last, cursor

        .equ    PCL, 0x02       ; the program counter's low byte: a write jumps
        .equ    PSW, 0x03       ; carry in bit 0
        .equ    PORTB, 0x06     ; the debugger knows it from demo/src/demo.equ

; ---------------------------------------------------------------- types
        .struct lap             ; struct lap { unsigned char number;
        .member number, unsigned char
        .member pattern, unsigned char ;     unsigned char pattern; };
        .ends

; ---------------------------------------------------------------- variables
        .bss
        .org    0x20
counter:    .ds 1
limit:      .ds 1
countdown:  .ds 1
laps:       .ds 1
lamp:       .ds 1
seen:       .ds 4
        .type   counter, unsigned char
        .type   limit, unsigned char
        .type   countdown, unsigned char
        .type   laps, unsigned char
        .type   lamp, unsigned char
        .type   seen, unsigned char [4]

        .org    0x30
shown:      .ds 2
total:      .ds 4
last:       .ds 2
cursor:     .ds 2
        .type   shown, int
        .type   total, long
        .type   last, struct lap
        .type   cursor, unsigned char *

; ------------------------------------------------------------- main.c, page 0
        .code
        .file   "main.c"
        .org    0
        .line   37
        JMP     main            ; the reset vector: void main(void)

; unsigned char pattern(unsigned char n)
; A jump table through the PC's low byte: it lies in words 0x00-0xFF and runs
; with PCH 0, so the byte written is the whole target address.
        .func   pattern
        .param  n, R0, unsigned char
        .line   29
        AND     R0, #0x3        ; switch (n & 3)
        ADD     R0, #cases
        MOV     PCL, R0         ; jump to cases + (n & 3)
cases:
        .line   30
        RRET    R0, #0x01       ; case 0: return 0x01;
        .line   31
        RRET    R0, #0x02       ; case 1: return 0x02;
        .line   32
        RRET    R0, #0x04       ; case 2: return 0x04;
        .line   33
        RRET    R0, #0x08       ; default: return 0x08;
        .endfunc

; void tick(void)
        .func   tick
        .line   20
        INC     counter         ; counter++;
        .line   21
        DECJZ   countdown       ; if (--countdown != 0): skips the return at 0
        .line   22
        CRET                    ;     return;
        .line   23
        MOV     R0, limit       ; countdown = limit;
        MOV     countdown, R0
        .line   24
        INC     laps            ; laps++;
        .line   25
        CRET                    ; }
        .endfunc

; void main(void); its loop goes on in the upper page at `upper`.
        .func   main
        .line   39
        MOV     R0, #4          ; limit = 4;
        MOV     limit, R0
        .line   40
        MOV     countdown, R0   ; countdown = limit;
loop:
        .line   42
        CALL    tick            ; tick();
        .line   43
        MOV     R0, laps        ; lamp = pattern(laps);
        CALL    pattern
        MOV     lamp, R0
        .line   44
        MOV     R0, laps        ; cursor = &seen[laps & 3];
        AND     R0, #0x3
        MOV     R2, #seen
        ADD     R2, R0
        MOV     cursor, R2
        CLR     cursor+1        ;   a data address below 0x100: the high byte is 0
        LD      R3, [R2]        ; (*cursor)++;
        INC     R3
        ST      [R2], R3
        .line   45
        MOVP    #0x10           ; PORTB = lamp; lies in page 1
        JMP     upper
        .endfunc

; ----------------------------------------------- delay.c (the library's code)
; Its source is not in demo/src: the debugger runs through it to its return.
;
;   1  static unsigned char left;
;   2  void delay(unsigned char n)
;   3  {
;   4      left = n;
;   5      do ; while (--left != 0);
;   6  }
        .bss
        .org    0x29            ; right behind main.c's seen[]
delay_left: .ds 1

        .code
        .file   "delay.c"
        .func   delay
        .line   4
        MOV     delay_left, R0  ; left = n;
wait:
        .line   5
        DECJZ   delay_left      ; while (--left != 0)
        JMP     wait
        .line   6
        CRET                    ; }
        .endfunc

; ------------------------------------------------------------- main.c, page 1
        .file   "main.c"
        .org    0x1000
upper:
        .line   45
        MOV     R0, lamp        ; PORTB = lamp;
        MOV     PORTB, R0
        MOV     R1, laps        ; last.number = laps;
        MOV     last, R1
        MOV     last+1, R0      ; last.pattern = lamp;
        INCJZ   shown           ; shown++; the high byte when the low one wraps
        JMP     counted
        INC     shown+1
counted:
        ADD     total, R0       ; total += lamp; the carry goes on through the
        JB      PSW, 0          ;   upper bytes while they wrap
        JMP     added
        INCJZ   total+1
        JMP     added
        INCJZ   total+2
        JMP     added
        INC     total+3
added:
        .line   46
        MOVP    #0x00           ; delay() lies in page 0
        MOV     R0, #3
        CALL    delay           ; delay(3);
        .line   47
        JMP     loop            ; } of for (;;): back to page 0 (PCH is 0 again)
