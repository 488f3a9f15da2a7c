// make-toneclips OUTPUT: writes the twelve synthesised clips as a C++ source of
// constant data, so that the library does no synthesis when it runs.

#include <cstdio>
#include <ostream>
#include <string>

#include <pipirun/generatedsource.h>

#include "toneclipsynthesis.h"

namespace {

constexpr std::size_t kWordsPerLine = 12;

void writeSource(std::ostream &out)
{
    out << "// Made by make-toneclips when the library is built.\n"
           "#include \"toneclips.h\"\n"
           "\n"
           "namespace chimo32::detail {\n"
           "\n"
           "extern const int16_t kToneClipWords[kClipCount][kWaveFileWords];\n"
           "const int16_t kToneClipWords[kClipCount][kWaveFileWords] = {\n";
    for (std::size_t index = 0; index < chimo32::kClipCount; ++index) {
        out << "    { // WAVE" << index / 10 << index % 10 << "\n";
        const auto words = chimo32::synthesiseClipFile(index);
        for (std::size_t i = 0; i < words.size(); ++i) {
            out << (i % kWordsPerLine == 0 ? "        " : " ") << words[i] << ',';
            if (i % kWordsPerLine == kWordsPerLine - 1 || i + 1 == words.size()) {
                out << '\n';
            }
        }
        out << "    },\n";
    }
    out << "};\n"
           "\n"
           "} // namespace chimo32::detail\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: make-toneclips OUTPUT.cpp\n", stderr);
        return 2;
    }
    return pipirun::writeGeneratedSource(argv[1], "make-toneclips", writeSource) ? 0 : 1;
}
