/* The demo program of the morvak16 debug tools: main sets a limit and then
   calls bump() for ever; bump() counts its calls in a RAM variable. */

unsigned char counter;  /* RAM 0x20 */
unsigned char limit;    /* RAM 0x21 */

void bump(void)
{
    counter++;
}

void main(void)
{
    limit = 10;
    for (;;) {
        bump();
    }
}
