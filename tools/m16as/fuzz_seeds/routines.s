        .file "main.c"
        .line 3
        .global main
        .func main
loop:   CALL helper
        JMP loop
        .func helper
        .file "lib.c"
        .line 1
        CRET
        .endfunc
