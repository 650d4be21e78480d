// Stands in for the crash reporter: records its arguments, one per line, in "reporter.args" in its own
// folder, followed by whether the dump it was given was complete on disk when it started (its last 16 bytes
// are the End section, all zero).
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    std::string self = argv[0];
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    const std::string temporary = folder + "reporter.args.part";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out)
        return 1;
    std::fprintf(out, "argc=%d\n", argc);
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    bool complete = false;
    if (std::FILE* dump = argc > 1 ? std::fopen(argv[1], "rb") : nullptr) {
        unsigned char tail[16] = {};
        complete = std::fseek(dump, -16, SEEK_END) == 0 && std::fread(tail, 1, 16, dump) == 16;
        for (unsigned char byte : tail)
            complete = complete && byte == 0;
        std::fclose(dump);
    }
    std::fprintf(out, "complete=%d\n", complete ? 1 : 0);
    std::fclose(out);
    // Renamed when written, so a reader never sees half of it.
    return std::rename(temporary.c_str(), (folder + "reporter.args").c_str()) == 0 ? 0 : 1;
}
