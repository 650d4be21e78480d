// Layout of the crash dump files "<id>.dmp" that the crash handler writes and tools/dumpreader reads; the
// format is described in app/CRASH_DUMP_FORMAT.md.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crashdump {

constexpr char kMagic[8] = {'Q', 'N', 'C', 'R', 'A', 'S', 'H', '\0'};
constexpr std::uint32_t kVersion = 1;

// ELF machine numbers, telling how the register section is laid out.
constexpr std::uint32_t kMachineX86_64 = 62;
constexpr std::uint32_t kMachineAArch64 = 183;

// The file starts with this header; every field is in the byte order of the machine that wrote it
// (little-endian on every machine the client runs on).
struct FileHeader {
    char magic[8];            // kMagic
    std::uint32_t version;    // kVersion
    std::uint32_t headerSize; // sizeof(FileHeader); sections start here
    std::uint32_t signal;     // signal number (SIGSEGV ...)
    std::int32_t code;        // si_code: why the signal came (SEGV_MAPERR, SI_USER ...)
    std::uint64_t address;    // si_addr: the faulting address for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP
    std::uint32_t pid;        // the crashed process
    std::uint32_t tid;        // the crashed thread
    std::int64_t time;        // seconds since the epoch
    std::uint32_t machine;    // kMachineX86_64, kMachineAArch64, or 0 when no registers were saved
    std::int32_t sender;      // the process that sent the signal (kill, tgkill), else 0
};
static_assert(sizeof(FileHeader) == 56, "the header's layout is part of the file format");

// After the header: sections, each a SectionHeader followed by `size` bytes, until the End section.
struct SectionHeader {
    std::uint32_t type;
    std::uint32_t flags; // 0
    std::uint64_t size;  // bytes after this header
};
static_assert(sizeof(SectionHeader) == 16, "the section header's layout is part of the file format");

enum SectionType : std::uint32_t {
    End = 0,       // size 0; present only when the dump was written to its end
    Registers = 1, // 64-bit registers of the crashed thread, in the machine's order (registerNames)
    Backtrace = 2, // 64-bit code addresses: the program counter, then the callers' return addresses
    MemoryMap = 3, // the text of /proc/self/maps
    Stack = 4,     // a 64-bit start address, then the stack bytes from there upwards
};

// Register names in the order of the Registers section.
inline constexpr const char* kX86_64Registers[] = {
    "r8",  "r9",  "r10", "r11", "r12", "r13",    "r14", "r15", "rdi",    "rsi",     "rbp", "rbx",
    "rdx", "rax", "rcx", "rsp", "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2",
};
inline constexpr const char* kAArch64Registers[] = {
    "x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10", "x11",
    "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
    "x24", "x25", "x26", "x27", "x28", "x29", "x30", "sp",  "pc",  "pstate",
};

struct RegisterNames {
    const char* const* names = nullptr;
    std::size_t count = 0;
};

inline RegisterNames registerNames(std::uint32_t machine)
{
    switch (machine) {
    case kMachineX86_64:
        return {kX86_64Registers, sizeof(kX86_64Registers) / sizeof(kX86_64Registers[0])};
    case kMachineAArch64:
        return {kAArch64Registers, sizeof(kAArch64Registers) / sizeof(kAArch64Registers[0])};
    default:
        return {};
    }
}

// The dump id: a random UUID in its 36-character text form.
constexpr std::size_t kIdLength = 36;

} // namespace crashdump
