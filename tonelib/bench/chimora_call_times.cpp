// Calls Chimora twice on one dial string and prints how long each call took,
// in milliseconds: a process's first call pays for opening the sound output.
#include <chrono>
#include <cstdio>

#include "chimo32.h"

namespace {

double callMs(const char *dial, bool &played)
{
    const auto start = std::chrono::steady_clock::now();
    played = Chimora(dial) == 1 && played;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: chimora_call_times DIAL\n");
        return 2;
    }
    bool played = true;
    const double first = callMs(argv[1], played);
    const double second = callMs(argv[1], played);
    std::printf("%.1f %.1f\n", first, second);
    return played ? 0 : 1;
}
