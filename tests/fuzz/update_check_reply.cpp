// Fuzz target for the update service's reply: any bytes read as the reply, and the updater argument lists
// built from what it says.
#include "update/update_check.h"
#include "update/updater_command_line.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    const UpdateCheckReply reply = readUpdateCheckReply(body);
    if (reply.accepted && !QJsonDocument::fromJson(body).isObject())
        __builtin_trap();
    if (!reply.accepted && !(reply.ret.isEmpty() && reply.type.isEmpty() && reply.package.isEmpty()))
        __builtin_trap();
    // Whatever the texts hold, each stays one argument of the updater.
    const QStringList silent = UpdaterCommandLine::silent(reply.package, reply.deployment, QStringLiteral("25A7FA91"));
    if (silent.size() != 5 || silent.at(1) != QStringLiteral("--down=") + reply.package
        || silent.at(2) != QStringLiteral("--deployment=") + reply.deployment)
        __builtin_trap();
    return 0;
}
