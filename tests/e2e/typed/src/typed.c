/* The typed tests' program (client/testing/typed_symbols.s): its globals
   are of every kind of C type; main() calls tick() for ever. */
struct point { int x, y; };
enum mode { IDLE = 1, RUNNING, STOPPED = 7 };
int i16;
unsigned int u16;
long l32;
unsigned long ul32;

void main(void)
{
    for (;;)
        tick();
}

void tick(unsigned char step, int times)
{
    static unsigned int calls;
    long total;
    calls++;
}
