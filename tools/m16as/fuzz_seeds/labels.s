start:  JMP   later+1   ; forward
        .equ  base, 0x20
        INC   base+2-1
later:  NOP
        CALL  #start
        MOV   R0, #later-start
        MOV   R1, #-1
