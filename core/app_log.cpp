// The program's log file; see app_log.h.
#include "core/app_log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace applog {
namespace {
// The function-local static is built on first use, under the language's own thread-safe
// initialisation, so logging works even from another file's static initialiser.
QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}
// Returns a bare reference: callers hold logMutex() for as long as they use it.
QString& logPath()
{
    static QString path = QStringLiteral("app.log");
    return path;
}
} // namespace

void setLogFile(const QString& path)
{
    QMutexLocker lock(&logMutex());
    logPath() = path;
}

QString logFile()
{
    QMutexLocker lock(&logMutex());
    return logPath();
}

void write(const char* file, int line, const QString& message)
{
    const QString source = QFileInfo(QString::fromUtf8(file)).fileName();
    // The message is put in last, so a "%1" inside it stays as written.
    const QString text = QStringLiteral("[%1:INFO:%2(%3)] %4\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("MMdd/hhmmss.zzz")), source)
                             .arg(line)
                             .arg(message);
    // Locked only after the text is built, so lines never mix, though two threads' timestamps may
    // land out of order.
    QMutexLocker lock(&logMutex());
    if (logPath().isEmpty())
        return;
    QFile out(logPath());
    if (out.open(QIODevice::WriteOnly | QIODevice::Append))
        out.write(text.toUtf8());
}

} // namespace applog
