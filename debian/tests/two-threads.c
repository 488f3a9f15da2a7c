/* Two threads dial at once through the installed tone library. */
#include <chimo32.h>

#include <pthread.h>
#include <stdio.h>

static void *dial(void *digits)
{
    /* The result travels in the thread's pointer return value; the cast to long matches the one
       main uses to read it back. */
    return (void *)(long)Chimora(digits);
}

int main(void)
{
    pthread_t other;
    void *played = NULL;
    if (pthread_create(&other, NULL, dial, "111") != 0) {
        perror("pthread_create");
        return 1;
    }
    const int32_t ours = Chimora("999");
    /* Fills played, which is NULL until the join. */
    pthread_join(other, &played);
    if (ours != 1 || (long)played != 1) {
        fprintf(stderr, "Chimora returned %d and %ld\n", (int)ours, (long)played);
        return 1;
    }
    return 0;
}
