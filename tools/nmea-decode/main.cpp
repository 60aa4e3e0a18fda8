// nmea-decode [--zone NAME] [FILE]: a capture in, the lines the window would show out.
#include "core/decode.h"
#include "core/sentence.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage()
{
    std::fputs("usage: nmea-decode [FILE]\n"
               "Reads a receiver capture (FILE or standard input) and prints, tab-separated,\n"
               "what each usable sentence would show in the window.\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* path = nullptr;
    core::DecodeSettings settings;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return usage();
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            return usage();
        if (path)
            return usage();
        path = argv[i];
    }

    std::FILE* in = path ? std::fopen(path, "rb") : stdin;
    if (!in) {
        std::fprintf(stderr, "nmea-decode: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    core::SentenceAssembler assembler;
    std::string out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!assembler.feed(buffer[i]))
                continue;
            for (const auto& line : core::decodeSentence(assembler.sentence(), settings)) {
                out += line;
                out += '\n';
            }
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    }
    if (in != stdin)
        std::fclose(in);
    return 0;
}
