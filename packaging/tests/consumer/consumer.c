/* A program of someone else's, in C, built against the installed tone library. */
#include <chimo32.h>

#include <errno.h>
#include <stdio.h>

int main(void)
{
    const ChimoraFunction play = Chimora;
    if (GetChimoraVersion() != 1) {
        fprintf(stderr, "GetChimoraVersion() is %d\n", (int)GetChimoraVersion());
        return 1;
    }
    errno = EINVAL;
    if (play(NULL) != 0 || errno != 0) {
        fprintf(stderr, "Chimora(NULL) did not fail with errno 0\n");
        return 1;
    }
    puts("chimo32 1");
    return 0;
}
