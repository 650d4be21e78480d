// Runs the fuzz entry over deterministic pseudo-random inputs, so every build exercises it; a clang build
// with QUENMAR_FUZZ=ON links the same entry into a libFuzzer program instead.
#include <QCoreApplication>

#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::mt19937 random(20261217);
    std::vector<std::uint8_t> input;
    for (int run = 0; run < 3000; ++run) {
        input.resize(random() % 4096);
        for (std::uint8_t& b : input)
            b = std::uint8_t(random());
        if (!input.empty() && run % 2 == 0)
            input[0] = 0x5C;  // our report id, so frames get past the first check
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    return 0;
}
