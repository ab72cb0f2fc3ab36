/* The demo program of the morvak16 debug tools. demo/demo.s is its code,
   compiled by hand and assembled by m16as; its line entries point here.

   delay() comes from the compiler's run-time library. Its source file,
   delay.c, is not part of the project, so the debugger treats its code as
   library code and never stops inside it. PORTB is a register of the chip;
   the debugger learns its address from demo.equ. */

unsigned char counter;          /* calls of tick() */
unsigned char limit;            /* ticks in one lap */
unsigned char countdown;        /* ticks left in this lap */
unsigned char laps;             /* laps completed */
unsigned char lamp;             /* the pattern shown on PORTB */
unsigned char seen[4];          /* how often each pattern was shown */

void delay(unsigned char n);    /* library code */

void tick(void)
{
    counter++;
    if (--countdown != 0)
        return;
    countdown = limit;
    laps++;
}

unsigned char pattern(unsigned char n)
{
    switch (n & 3) {            /* a jump table: the PC's low byte is written */
    case 0: return 0x01;
    case 1: return 0x02;
    case 2: return 0x04;
    default: return 0x08;
    }
}

void main(void)
{
    limit = 4;
    countdown = limit;
    for (;;) {
        tick();
        lamp = pattern(laps);
        seen[laps & 3]++;
        PORTB = lamp;           /* this code lies in the upper 4K page */
        delay(3);
    }
}
