// The crash signal handlers and the dump writer. Code reached from onCrashSignal runs inside a crashed
// process: it uses only system calls and the buffers prepared at install time.
#include "app/crash_signal_handler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace crashdump {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t kSignalCount = sizeof(kCrashSignals) / sizeof(kCrashSignals[0]);
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr std::size_t kMaxBacktrace = 128;
// Bytes below the stack pointer that a leaf function may use (the x86-64 red zone).
constexpr std::uint64_t kBelowStackPointer = 128;
constexpr std::uint64_t kMaxStackBytes = 256 * 1024;

// Everything the handler needs, filled at install time.
struct Prepared {
    bool installed = false;
    char folder[kPathCapacity] = {};
    std::size_t folderLength = 0;
    char reporter[kPathCapacity] = {};
    unsigned char idSeed[16] = {};
    void* altStack = nullptr;       // the mapping: a guard page, then the stack
    std::size_t altStackMapped = 0;
    void* altStackBase = nullptr;   // where the stack itself begins
    stack_t previousAltStack = {};
    struct sigaction previous[kSignalCount] = {};
    // Work space of the crash: the dump's path, a read buffer, the backtrace.
    char dumpPath[kPathCapacity] = {};
    char chunk[4096] = {};
    void* frames[kMaxBacktrace] = {};
};

Prepared& prepared()
{
    static Prepared p;
    return p;
}

// The thread that is writing a dump, or 0.
std::atomic<long> crashingThread{0};

// ---- async-signal-safe helpers ----

// Writes as much of [data, data + size) as is readable and the file takes; returns the bytes written.
std::uint64_t writeReadable(int fd, const void* data, std::uint64_t size)
{
    const char* bytes = static_cast<const char*>(data);
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // EFAULT: the rest is not mapped
        done += static_cast<std::uint64_t>(n);
    }
    return done;
}

bool writeAll(int fd, const void* data, std::size_t size)
{
    return writeReadable(fd, data, size) == size;
}

std::size_t appendText(char* out, std::size_t at, std::size_t capacity, const char* text)
{
    while (*text && at + 1 < capacity)
        out[at++] = *text++;
    out[at] = '\0';
    return at;
}

std::size_t appendDecimal(char* out, std::size_t at, std::size_t capacity, long value)
{
    char digits[24];
    std::size_t n = 0;
    const bool negative = value < 0;
    unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        at = appendText(out, at, capacity, "-");
    while (n > 0 && at + 1 < capacity)
        out[at++] = digits[--n];
    out[at] = '\0';
    return at;
}

long currentThreadId() { return ::syscall(SYS_gettid); }

// A fresh random id in the 8-4-4-4-12 text form of a version 4 UUID.
void makeDumpId(char* out)
{
    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy at hand: the seed drawn at install time, told apart by process and time.
        std::memcpy(bytes, prepared().idSeed, sizeof bytes);
        timespec now = {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::uint64_t mix[2] = {static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(now.tv_nsec),
                                      static_cast<std::uint64_t>(now.tv_sec)};
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] ^= reinterpret_cast<const unsigned char*>(mix)[i];
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[at++] = '-';
        out[at++] = hex[bytes[i] >> 4];
        out[at++] = hex[bytes[i] & 0x0f];
    }
    out[at] = '\0';
}

// A section whose size is known only once its bytes are written: the header is patched at the end.
class Section {
public:
    Section(int fd, SectionType type)
        : m_fd(fd)
        , m_type(type)
        , m_start(::lseek(fd, 0, SEEK_CUR))
    {
        const SectionHeader header = {type, 0, 0};
        writeAll(fd, &header, sizeof header);
    }
    void add(const void* data, std::size_t size)
    {
        if (writeAll(m_fd, data, size))
            m_size += size;
    }
    void addReadable(const void* data, std::uint64_t size) { m_size += writeReadable(m_fd, data, size); }
    void finish()
    {
        if (m_start < 0)
            return;
        const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
        const SectionHeader header = {m_type, 0, m_size};
        if (::lseek(m_fd, m_start, SEEK_SET) == m_start)
            writeAll(m_fd, &header, sizeof header);
        ::lseek(m_fd, end, SEEK_SET);
    }

private:
    int m_fd;
    std::uint32_t m_type;
    off_t m_start;
    std::uint64_t m_size = 0;
};

// Follows the text of /proc/self/maps chunk by chunk and remembers the mapping that holds one address.
class MappingFinder {
public:
    explicit MappingFinder(std::uint64_t address)
        : m_address(address)
    {
    }
    void feed(const char* text, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            step(text[i]);
    }
    bool found() const { return m_found; }
    std::uint64_t low() const { return m_foundLow; }
    std::uint64_t high() const { return m_foundHigh; }

private:
    enum State { Low, High, Rest };
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }
    void step(char c)
    {
        if (c == '\n') {
            m_state = Low;
            m_low = m_high = 0;
            return;
        }
        if (m_state == Low) {
            const int v = hexValue(c);
            if (v >= 0)
                m_low = m_low << 4 | static_cast<std::uint64_t>(v);
            else
                m_state = c == '-' ? High : Rest;
        } else if (m_state == High) {
            const int v = hexValue(c);
            if (v >= 0) {
                m_high = m_high << 4 | static_cast<std::uint64_t>(v);
            } else {
                m_state = Rest;
                if (!m_found && m_address >= m_low && m_address < m_high) {
                    m_found = true;
                    m_foundLow = m_low;
                    m_foundHigh = m_high;
                }
            }
        }
    }

    std::uint64_t m_address;
    State m_state = Low;
    std::uint64_t m_low = 0;
    std::uint64_t m_high = 0;
    bool m_found = false;
    std::uint64_t m_foundLow = 0;
    std::uint64_t m_foundHigh = 0;
};

struct Context {
    std::uint32_t machine = 0;
    std::uint64_t pc = 0;
    std::uint64_t sp = 0;
};

Context readContext(const void* uc, Section* registers)
{
    Context context;
    if (!uc)
        return context;
    const auto* ucontext = static_cast<const ucontext_t*>(uc);
#if defined(__x86_64__)
    const greg_t* gregs = ucontext->uc_mcontext.gregs;
    context.machine = kMachineX86_64;
    context.pc = static_cast<std::uint64_t>(gregs[REG_RIP]);
    context.sp = static_cast<std::uint64_t>(gregs[REG_RSP]);
    if (registers) {
        for (int i = 0; i < NGREG; ++i) {
            const std::uint64_t value = static_cast<std::uint64_t>(gregs[i]);
            registers->add(&value, sizeof value);
        }
    }
#elif defined(__aarch64__)
    const auto& mc = ucontext->uc_mcontext;
    context.machine = kMachineAArch64;
    context.pc = mc.pc;
    context.sp = mc.sp;
    if (registers) {
        registers->add(mc.regs, sizeof mc.regs);
        registers->add(&mc.sp, sizeof mc.sp);
        registers->add(&mc.pc, sizeof mc.pc);
        registers->add(&mc.pstate, sizeof mc.pstate);
    }
#else
    (void)ucontext;
    (void)registers;
#endif
    return context;
}

void writeBacktrace(int fd, const Context& context)
{
    Prepared& p = prepared();
    Section section(fd, Backtrace);
    const int count = ::backtrace(p.frames, static_cast<int>(kMaxBacktrace));
    // The unwinder starts in this handler; the interrupted code begins at the frame of the program counter.
    int first = 0;
    if (context.pc != 0) {
        section.add(&context.pc, sizeof context.pc);
        for (int i = 0; i < count; ++i) {
            if (reinterpret_cast<std::uint64_t>(p.frames[i]) == context.pc) {
                first = i + 1;
                break;
            }
        }
    }
    for (int i = first; i < count; ++i) {
        const std::uint64_t address = reinterpret_cast<std::uint64_t>(p.frames[i]);
        section.add(&address, sizeof address);
    }
    section.finish();
}

// Copies /proc/self/maps into the dump and finds the stack mapping on the way.
MappingFinder writeMemoryMap(int fd, std::uint64_t stackPointer)
{
    Prepared& p = prepared();
    MappingFinder finder(stackPointer);
    Section section(fd, MemoryMap);
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        for (;;) {
            const ssize_t n = ::read(maps, p.chunk, sizeof p.chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            section.add(p.chunk, static_cast<std::size_t>(n));
            finder.feed(p.chunk, static_cast<std::size_t>(n));
        }
        ::close(maps);
    }
    section.finish();
    return finder;
}

void writeStack(int fd, const Context& context, const MappingFinder& mapping)
{
    if (context.sp == 0 || !mapping.found())
        return;
    std::uint64_t start = context.sp - kBelowStackPointer;
    if (start < mapping.low() || start > context.sp)
        start = mapping.low();
    std::uint64_t end = mapping.high();
    if (end - start > kMaxStackBytes)
        end = start + kMaxStackBytes;
    Section section(fd, Stack);
    section.add(&start, sizeof start);
    section.addReadable(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(start)), end - start);
    section.finish();
}

void writeDump(int fd, int signal, const siginfo_t* info, const void* uc)
{
    FileHeader header = {};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kVersion;
    header.headerSize = sizeof(FileHeader);
    header.signal = static_cast<std::uint32_t>(signal);
    header.pid = static_cast<std::uint32_t>(::getpid());
    header.tid = static_cast<std::uint32_t>(currentThreadId());
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    header.time = now.tv_sec;
    if (info) {
        header.code = info->si_code;
        header.address = reinterpret_cast<std::uint64_t>(info->si_addr);
        if (info->si_code == SI_USER || info->si_code == SI_TKILL || info->si_code == SI_QUEUE) {
            header.sender = info->si_pid;
            header.address = 0; // si_addr overlaps the sender's fields here
        }
    }
    header.machine = readContext(uc, nullptr).machine;
    writeAll(fd, &header, sizeof header);

    Section registers(fd, Registers);
    const Context context = readContext(uc, &registers);
    registers.finish();
    writeBacktrace(fd, context);
    const MappingFinder stack = writeMemoryMap(fd, context.sp);
    writeStack(fd, context, stack);

    const SectionHeader end = {End, 0, 0};
    writeAll(fd, &end, sizeof end);
}

void writeStartFailure(int error)
{
    char line[64];
    std::size_t at = appendText(line, 0, sizeof line, "CreateProcess failed (");
    at = appendDecimal(line, at, sizeof line, error);
    at = appendText(line, at, sizeof line, ").\n");
    writeAll(STDERR_FILENO, line, at);
}

void restoreDefaultActions()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals)
        ::sigaction(signal, &action, nullptr);
}

// Starts the reporter with the dump's path as its argument, detached in a session of its own; tells standard
// error when it cannot start. Sends it nothing afterwards.
void launchReporter(const char* dumpPath)
{
    Prepared& p = prepared();
    if (p.reporter[0] == '\0')
        return;
    int status[2] = {-1, -1};
    if (::pipe2(status, O_CLOEXEC) != 0) {
        writeStartFailure(errno);
        return;
    }
    char* const argv[] = {p.reporter, const_cast<char*>(dumpPath), nullptr};
    const pid_t child = ::_Fork();
    if (child == 0) {
        // A fault here must not wait for the parent's handler to finish.
        restoreDefaultActions();
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The reporter inherits standard input, output and error only.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(p.reporter, argv, environ);
        const int error = errno;
        writeAll(status[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(status[1]);
    if (child < 0) {
        const int error = errno;
        ::close(status[0]);
        writeStartFailure(error);
        return;
    }
    // The status pipe closes on a successful exec; otherwise the child sends exec's error first.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(status[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(status[0]);
    if (n == static_cast<ssize_t>(sizeof error))
        writeStartFailure(error);
}

// With the default action back, the signal is sent to this thread again; it is blocked while the handler
// runs and ends the process as soon as the handler returns. A fault that returns re-faults the same way.
void reraise(int signal)
{
    restoreDefaultActions();
    ::syscall(SYS_tgkill, ::getpid(), currentThreadId(), signal);
}

void onCrashSignal(int signal, siginfo_t* info, void* uc)
{
    const int savedErrno = errno;
    const long self = currentThreadId();
    long expected = 0;
    if (!crashingThread.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            // Another thread is writing the dump and ends the process when it is done.
            for (;;) {
                timespec second = {1, 0};
                ::nanosleep(&second, nullptr);
            }
        }
        // A fault inside this handler: end at once.
        reraise(signal);
        return;
    }

    Prepared& p = prepared();
    std::size_t at = 0;
    std::memcpy(p.dumpPath, p.folder, p.folderLength);
    at = p.folderLength;
    p.dumpPath[at++] = '/';
    makeDumpId(p.dumpPath + at);
    at += kIdLength;
    appendText(p.dumpPath, at, sizeof p.dumpPath, ".dmp");

    const int fd = ::open(p.dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        writeDump(fd, signal, info, uc);
        ::close(fd);
    }
    launchReporter(p.dumpPath);
    reraise(signal);
    errno = savedErrno;
}

} // namespace

bool installSignalHandlers(const char* folder)
{
    Prepared& p = prepared();
    if (p.installed || !folder)
        return false;
    const std::size_t length = std::strlen(folder);
    if (length == 0 || length > kMaxFolderLength)
        return false;

    // The alternate stack, with a guard page below it, lets the handler run after a stack overflow.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t mapped = kAltStackSize + page;
    void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack = {};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kAltStackSize;
    if (::sigaltstack(&stack, &p.previousAltStack) != 0) {
        ::munmap(memory, mapped);
        return false;
    }
    p.altStack = memory;
    p.altStackMapped = mapped;
    p.altStackBase = stack.ss_sp;

    std::memcpy(p.folder, folder, length + 1);
    p.folderLength = length;
    if (::getrandom(p.idSeed, sizeof p.idSeed, 0) != static_cast<ssize_t>(sizeof p.idSeed)) {
        timespec now = {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        std::memcpy(p.idSeed, &now, sizeof now < sizeof p.idSeed ? sizeof now : sizeof p.idSeed);
    }
    // The first backtrace loads the unwinder; at the crash it must be there already.
    ::backtrace(p.frames, static_cast<int>(kMaxBacktrace));

    struct sigaction action = {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kCrashSignals[i], &action, &p.previous[i]);
    p.installed = true;
    return true;
}

void uninstallSignalHandlers()
{
    Prepared& p = prepared();
    if (!p.installed)
        return;
    for (std::size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kCrashSignals[i], &p.previous[i], nullptr);
    // Only the installing thread's alternate stack can be put back; on another thread the memory stays mapped.
    stack_t current = {};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == p.altStackBase) {
        stack_t previous = p.previousAltStack;
        if (previous.ss_flags & SS_DISABLE)
            previous = stack_t{nullptr, SS_DISABLE, 0};
        ::sigaltstack(&previous, nullptr);
        ::munmap(p.altStack, p.altStackMapped);
    }
    // The reporter stays for a later install.
    char reporter[kPathCapacity];
    std::memcpy(reporter, p.reporter, sizeof reporter);
    p = Prepared();
    std::memcpy(p.reporter, reporter, sizeof reporter);
}

bool signalHandlersInstalled() { return prepared().installed; }

bool setReporterPath(const char* path)
{
    Prepared& p = prepared();
    const std::size_t length = path ? std::strlen(path) : 0;
    if (length >= kPathCapacity) {
        p.reporter[0] = '\0';
        return false;
    }
    if (length > 0)
        std::memcpy(p.reporter, path, length);
    p.reporter[length] = '\0';
    return true;
}

} // namespace crashdump
