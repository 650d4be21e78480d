// Names of the program's temporary files and the removal of leftovers; see temporary_files.h.
#include "core/temporary_files.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace tempfiles {

// Builds the names of temporary files and later finds leftovers by those names alone.
// removeLeftovers() relies on isTemporaryName(), so its pattern must change together with the two
// name builders.
QString replacementTemplate(const QString& path)
{
    const QFileInfo target(path);
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX.part");
}

QString unpackName(const QString& name, qint64 pid, quint64 serial)
{
    return QStringLiteral(".%1.%2-%3.part").arg(name).arg(pid).arg(serial);
}

bool isTemporaryName(const QString& fileName)
{
    // QTemporaryFile fills the six places of its template with ASCII letters and digits.
    static const QRegularExpression forms(QStringLiteral("^\\..+\\.(?:[A-Za-z0-9]{6}|[0-9]+-[0-9]+)\\.part$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // Matches names such as ".a.txt.Ab3xY9.part" and ".a.txt.812-3.part". The dot option lets the
    // name part contain a line break, and a name without the leading dot is refused.
    return forms.match(fileName).hasMatch();
}

int removeLeftovers(const QStringList& folders)
{
    int removed = 0;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        // Hidden is needed because the names being looked for begin with a dot.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!isTemporaryName(it.fileName()))
                continue;
            const QByteArray native = QFile::encodeName(path);
            struct stat info = {};
            // lstat() describes a link itself rather than its target, so a link fails the
            // regular-file test; files of other users are passed over as well.
            if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
                continue;
            // Only a successful removal is counted; after a failure the search goes on.
            if (::unlink(native.constData()) == 0)
                ++removed;
        }
    }
    return removed;
}

} // namespace tempfiles
