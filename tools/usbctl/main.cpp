// usbctl: controls the emulated USB devices of a running client (through the library's control socket) or
// of a library loaded into this process (--local): list, plug, unplug, inject reports, read state back.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QLocalSocket>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// Printed to stdout when an option isn't understood or is --help, and to stderr below the error
// when the command or its arguments don't make a request.
const char* const kUsage =
    "usage: usbctl [--socket PATH | --local [--library PATH]] COMMAND [ARGUMENTS]\n"
    "\n"
    "Talks to the emulated devices of libUsbInterface.so. By default it connects to the control socket of the\n"
    "running client ($XDG_RUNTIME_DIR/quenmar-usbemu.sock, or QUENMAR_EMULATOR_CONTROL); --local loads the\n"
    "library into this process instead. DEVICE is a version text (258A1011), a serial number or #n.\n"
    "\n"
    "commands:\n"
    "  devices                       list the emulated devices\n"
    "  state DEVICE                  properties, colour packet and counters of one device\n"
    "  plug DEVICE | unplug DEVICE   plug a device in or pull it out\n"
    "  boot-loader DEVICE            restart a device into its boot loader (it waits there)\n"
    "  inject DEVICE BYTES...        queue an input report, e.g. inject 25A7FA91 05 00 1a\n"
    "  property DEVICE INDEX [LEN]   one stored property\n"
    "  memory DEVICE ADDRESS LEN     address memory (ADDRESS decimal or 0x...)\n"
    "  rgb DEVICE                    the last per-key colour packet\n"
    "  journal | clear-journal       the library's call journal\n"
    "  load [FILE]                   replace the device set (the built-in set without FILE)\n"
    "  boot-delay MS                 how long a device takes to enter or leave its boot loader\n"
    "  settle                        finish every restart under way now, all at once\n"
    "  raw JSON                      send one request as it is\n";

// Turns the command words into the JSON object both transports send. A branch whose need() check
// fails doesn't return: the remaining comparisons don't match either, so control reaches the last
// return with the error already set. Callers must look at error and at an empty object, since raw
// can yield one without setting error.
QJsonObject buildRequest(const QStringList& args, QString& error)
{
    // value(0) gives an empty string for an empty list, which ends up as "no command" below.
    const QString cmd = args.value(0);
    // args still holds the command itself, hence n + 1: "inject 258A1011" has size 2, need(2)
    // wants 3, and the error reads "inject needs 2 argument(s)". The command comparison stands
    // before need() in each condition, so a count is checked only for the command that was typed.
    auto need = [&](int n) {
        if (args.size() < n + 1)
            error = QStringLiteral("%1 needs %2 argument(s)").arg(cmd).arg(n);
        return error.isEmpty();
    };
    if (cmd == "devices" || cmd == "journal" || cmd == "settle")
        return {{"cmd", cmd}};
    if (cmd == "clear-journal")
        return {{"cmd", "clearJournal"}};
    if (cmd == "boot-loader" && need(1))
        return {{"cmd", "bootLoader"}, {"device", args[1]}};
    if ((cmd == "state" || cmd == "plug" || cmd == "unplug" || cmd == "rgb") && need(1))
        return {{"cmd", cmd}, {"device", args[1]}};
    // Everything after the device is joined again, so bytes given as separate words or as one
    // quoted argument make the same text.
    if (cmd == "inject" && need(2))
        return {{"cmd", cmd}, {"device", args[1]}, {"data", args.mid(2).join(' ')}};
    if (cmd == "property" && need(2)) {
        // Index and length stay text as typed, and length is left out of the request when it
        // wasn't given.
        QJsonObject r{{"cmd", cmd}, {"device", args[1]}, {"index", args[2]}};
        if (args.size() > 3)
            r.insert("length", args[3]);
        return r;
    }
    // The address goes out as text, so its 0x form reaches the receiver unchanged; boot-delay
    // sends a JSON number instead.
    if (cmd == "memory" && need(3))
        return {{"cmd", cmd}, {"device", args[1]}, {"address", args[2]}, {"length", args[3]}};
    if (cmd == "boot-delay" && need(1))
        return {{"cmd", "bootDelay"}, {"ms", args[1].toInt()}};
    if (cmd == "load") {
        if (args.size() < 2)
            return {{"cmd", "load"}};
        QFile file(args[1]);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1").arg(args[1]);
            return {};
        }
        QJsonObject r = QJsonDocument::fromJson(file.readAll()).object();
        // Inserted after parsing, so it replaces a "cmd" the file may hold.
        r.insert("cmd", "load");
        return r;
    }
    // Text that isn't a JSON object gives an empty one, which main reports as "empty request".
    if (cmd == "raw" && need(1))
        return QJsonDocument::fromJson(args[1].toUtf8()).object();
    if (error.isEmpty())
        error = cmd.isEmpty() ? QStringLiteral("no command") : QStringLiteral("unknown command %1").arg(cmd);
    return {};
}

// One request and one reply, each ended by a newline. On failure error is set and the result is
// empty.
QByteArray viaSocket(const QString& path, const QByteArray& request, QString& error)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000)) {
        error = QStringLiteral("cannot reach %1: %2").arg(path, socket.errorString());
        return {};
    }
    // Compact JSON holds no raw newline, so the one added here is the first the other side sees.
    socket.write(request + '\n');
    socket.flush();
    QByteArray reply;
    // A reply can arrive in several pieces. The five seconds count for each wait, not for the
    // whole reply.
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(5000)) {
            error = QStringLiteral("no reply from %1").arg(path);
            return {};
        }
        reply += socket.readAll();
    }
    return reply.left(reply.indexOf('\n'));
}

// Sends the same request text as viaSocket, but as a direct call into the library, with the reply
// written to a buffer owned here.
QByteArray viaLibrary(const QString& path, const QByteArray& request, QString& error)
{
    QLibrary library(path);
    using CommandFn = int (*)(const char*, char*, int);
    // A failed load and a missing symbol both leave command null, so one check covers them.
    auto command = library.load() ? reinterpret_cast<CommandFn>(library.resolve("UsbEmuCommand")) : nullptr;
    if (!command) {
        error = QStringLiteral("cannot use %1: %2").arg(path, library.errorString());
        return {};
    }
    // 8 << 20 is 8388608 bytes, filled with zeros.
    QByteArray reply(8 << 20, '\0');
    const int size = command(request.constData(), reply.data(), reply.size());
    // Caps the reported size at 8388607, so a larger one can't reach past the buffer or include
    // its last byte.
    return reply.left(qMin(size, reply.size() - 1));
}

} // namespace

// Exits with 0 when the reply has "ok" true, 1 when the transport fails or the reply says
// otherwise, and 2 for unusable arguments.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString socketPath = qEnvironmentVariable("QUENMAR_EMULATOR_CONTROL");
    // Only an empty or "off" variable falls back to the runtime folder; a --socket option read
    // later overrides both.
    if ((socketPath.isEmpty() || socketPath == "off") && !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        socketPath = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/quenmar-usbemu.sock";
    QString libraryPath = QCoreApplication::applicationDirPath() + "/libUsbInterface.so";
    bool local = false;
    // Options count only in front of the command; the first word without "--" ends them. An option
    // that lacks its value falls into the last branch and prints the usage.
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QString option = args.takeFirst();
        if (option == "--socket" && !args.isEmpty())
            socketPath = args.takeFirst();
        else if (option == "--library" && !args.isEmpty())
            libraryPath = args.takeFirst();
        else if (option == "--local")
            local = true;
        else {
            std::fputs(kUsage, stdout);
            return option == "--help" ? 0 : 2;
        }
    }
    QString error;
    const QJsonObject request = buildRequest(args, error);
    if (!error.isEmpty() || request.isEmpty()) {
        std::fprintf(stderr, "usbctl: %s\n\n%s", qPrintable(error.isEmpty() ? "empty request" : error), kUsage);
        return 2;
    }
    const QByteArray text = QJsonDocument(request).toJson(QJsonDocument::Compact);
    // Checked after the request is built, so a wrong command is reported even where no socket is
    // configured.
    if (!local && (socketPath.isEmpty() || socketPath == "off")) {
        std::fputs("usbctl: no control socket (XDG_RUNTIME_DIR is not set); use --socket PATH or --local\n", stderr);
        return 1;
    }
    const QByteArray reply = local ? viaLibrary(libraryPath, text, error) : viaSocket(socketPath, text, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "usbctl: %s\n", qPrintable(error));
        return 1;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    QTextStream(stdout) << doc.toJson(QJsonDocument::Indented);
    // A reply that isn't JSON parses to an empty document, where "ok" is missing and counts as
    // false.
    return doc.object().value("ok").toBool() ? 0 : 1;
}
