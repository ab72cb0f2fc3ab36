/* The demo program of the morvak16 debug tools: demo/demo.s is this file
   compiled by hand. delay() is library code (delay.c is not in the project);
   the debugger finds the address of PORTB in demo.equ. */
struct lap { unsigned char number; unsigned char pattern; };
int shown;                      /* patterns shown on PORTB */
long total;                     /* their values, added up */
struct lap last;                /* the lap and the pattern shown last */
unsigned char *cursor;          /* the cell of seen[] counted last */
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
        cursor = &seen[laps & 3]; (*cursor)++;
        PORTB = lamp; last.number = laps; last.pattern = lamp; shown++; total += lamp;
        delay(3);
    }
}
