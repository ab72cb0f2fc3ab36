/* The program of the stepping tests: ../prog.s is its code, compiled by
   hand and assembled by m16as. wait() comes from a library whose source
   (lib.c) is not here, so the debugger treats its code as library code. */
unsigned char total, count, flag, lap;

void wait(unsigned char n);

unsigned char twice(unsigned char x)
{
    return x + x;
}

void spin(void)
{
    lap = 0;
    while (--lap != 0);               /* a loop on one line: 256 rounds */
}

void main(void)
{
    total = 1; count = 2; flag = 3; lap = 4; total = 5;   /* five words in a row */
    if (--count == 0) flag = 0; total = 1;                /* a skip */
    total = twice(total);             /* a routine with source */
    wait(3);                          /* a routine without */
    spin();                           /* a long one */
    for (;;)
        lap++;
}
