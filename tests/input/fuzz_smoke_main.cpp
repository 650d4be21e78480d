// Runs the fuzz entry over mutations of a few virtual maps, so every build exercises it; a clang build links
// the same entry into a libFuzzer program instead.
#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>
#include <random>
#include <vector>

// The loop below drops the return value, so a bad input shows only when it ends the process, by a
// crash or an abort.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
constexpr char kSyntax[] = "<>()'\"=/+,";
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<QByteArray> seeds = {
        "<map><k scancode='4' flag='10' type='Macro' playtype='0' playcount='2'><c value='按下(A)延迟(5)弹起(A)'/></k></map>",
        "<map><a scancode='16' flag='10' type='Keyboard' playtype='1'><c value='Ctrl+Shift+A'/></a>"
        "<b scancode='64' flag='10' type='macrofun' playtype='2'><c value='打断执行()'/></b></map>",
        "<map><k scancode='256' flag='10' type='Mouse' playtype='3'>text<c value='Back'/></k><k/></map>",
        "<map><k scancode='4' flag='10' type='text' playtype='0'><![CDATA[x]]></k></map>",
        "<?xml version='1.0'?><map>&amp;<!-- c --><k scancode='4' flag='10'><c value='&#x41;'/></k></map>",
    };
    // The fixed seed makes each run of one build feed the same 20000 inputs, so a failing input
    // comes up again at the same run number.
    std::mt19937 random(20261217);
    for (int run = 0; run < 20000; ++run) {
        QByteArray input = seeds[random() % seeds.size()];
        const int edits = int(random() % 8);
        // An earlier removal can empty the input, and the next line would then take a remainder by
        // zero.
        for (int e = 0; e < edits && !input.isEmpty(); ++e) {
            const int at = int(random() % std::uint32_t(input.size()));
            switch (random() % 4) {
            case 0:
                input[at] = char(random());
                break;
            case 1:
                input.remove(at, int(random() % 16));
                break;
            case 2:
                // The order in which the draws inside this call are evaluated is up to the
                // compiler, so two builds may produce different inputs.
                input.insert(at, seeds[random() % seeds.size()].mid(int(random() % 40), int(random() % 60)));
                break;
            default:
                // The subtraction leaves out the terminating zero of the array, so just the listed
                // characters are inserted.
                input.insert(at, kSyntax[random() % (sizeof kSyntax - 1)]);
                break;
            }
        }
        // The length goes along with the pointer, so zero bytes written by the first kind of edit
        // do not cut the input short.
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size()));
    }
    return 0;
}
