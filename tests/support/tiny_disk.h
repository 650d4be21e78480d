// A small tmpfs mounted over a folder for the length of a test, to run writes into a full disk. Mounting
// needs root (or a user namespace); without it the test is skipped.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

class TinyDisk {
public:
    static constexpr qint64 kPage = 4096;

    // Mounts a tmpfs of `pages` pages over folder (which should be empty).
    TinyDisk(const QString& folder, int pages) : m_folder(folder)
    {
        const QByteArray options = "size=" + QByteArray::number(qint64(pages) * kPage) + ",mode=0755";
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
        if (!m_mounted)
            m_reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~TinyDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }

    // Fills the disk with a filler file, then gives back `freePages` pages of it.
    bool leaveFree(int freePages)
    {
        QFile filler(m_folder + QStringLiteral("/.filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return false;
        const QByteArray block(int(kPage), 'f');
        while (filler.write(block) == block.size()) {
        }
        const qint64 size = filler.size() - (filler.size() % kPage);
        filler.close();
        return QFile::resize(filler.fileName(), size > freePages * kPage ? size - freePages * kPage : 0);
    }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_reason;
};

} // namespace testsupport

// Skips the test when the disk could not be mounted.
#define SKIP_UNLESS_MOUNTED(disk)                                                                            \
    if (!(disk).mounted())                                                                                   \
    GTEST_SKIP() << "cannot mount a tmpfs here: " << (disk).reason().toStdString()
