// The page file cache: reading, replacing and writing back page files.
#include "window/page_file_cache.h"

#include "core/program_files.h"

#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QTextStream>

// Holds page file texts by path in m_texts, while m_dirty lists the paths whose text still has to
// reach the disk. Text enters from disk through cacheFile or from a caller through store, and
// leaves through flushLocked, which gives each dirty path to writeFile. Public methods take
// m_mutex; the private ones rely on the caller holding it, because the mutex is not recursive. The
// program folder is read at every write, so it belongs in place before the first one.
void PageFileCache::setProgramFolder(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    m_programFolder = folder;
}

bool PageFileCache::cacheFile(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    if (m_texts.contains(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    // Set explicitly because the stream would otherwise decode with the system's locale; writeFile
    // uses the same codec, so text survives the round trip.
    stream.setCodec("UTF-8");
    m_texts.insert(path, stream.readAll());
    return true;
}

std::optional<QString> PageFileCache::text(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_texts.constFind(path);
    if (it == m_texts.constEnd())
        return std::nullopt;
    return *it;
}

bool PageFileCache::contains(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return m_texts.contains(path);
}

bool PageFileCache::isEmpty() const
{
    QMutexLocker lock(&m_mutex);
    return m_texts.isEmpty();
}

bool PageFileCache::store(const QString& path, const QString& text)
{
    QMutexLocker lock(&m_mutex);
    const auto previous = m_texts.constFind(path);
    // Copied out before the insert below replaces the value, since the rollback needs the old
    // text.
    const std::optional<QString> previousText =
        previous == m_texts.constEnd() ? std::nullopt : std::optional<QString>(*previous);
    const bool wasDirty = m_dirty.contains(path);

    m_texts.insert(path, text);
    if (!wasDirty)
        m_dirty.append(path);
    // Tries all dirty paths, not just this one. Only this path's own state decides the answer, so
    // a failure of another file does not undo this change.
    flushLocked();
    if (!m_dirty.contains(path))
        return true;

    if (previousText)
        m_texts.insert(path, *previousText);
    else
        m_texts.remove(path);
    // A path that was dirty with an earlier text stays dirty, because that text still waits for
    // the disk. Otherwise the mark goes; a dirty path without a text would be written as an empty
    // file by the next flush.
    if (!wasDirty || !previousText)
        m_dirty.removeAll(path);
    return false;
}

PageFileCache::FlushResult PageFileCache::flush()
{
    QMutexLocker lock(&m_mutex);
    return flushLocked();
}

PageFileCache::FlushResult PageFileCache::flushLocked()
{
    // With texts cached but nothing dirty, the loop does not run and the answer is Written.
    if (m_texts.isEmpty())
        return FlushResult::NothingCached;
    QStringList failed;
    for (const QString& path : qAsConst(m_dirty)) {
        if (!writeFile(path, m_texts.value(path)))
            failed.append(path);
    }
    m_dirty = failed;
    return failed.isEmpty() ? FlushResult::Written : FlushResult::Failed;
}

QStringList PageFileCache::dirtyPaths() const
{
    QMutexLocker lock(&m_mutex);
    return m_dirty;
}

bool PageFileCache::isDirty(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return m_dirty.contains(path);
}

QMap<QString, QString> PageFileCache::cachedFiles() const
{
    QMutexLocker lock(&m_mutex);
    return m_texts;
}

bool PageFileCache::writeFile(const QString& path, const QString& text) const
{
    if (!programfiles::pageMayWrite(m_programFolder, path))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream << text;
    // Pushes the stream's buffer into the file, so that a write error shows in the status and
    // commit finds the whole text.
    stream.flush();
    if (stream.status() != QTextStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
