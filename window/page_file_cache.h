// The page's XML files held in memory: filled on first read, changed in memory and written back on request.
#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

// Read access to the cached page files for other subsystems (the device data handler looks up a device's
// configuration file among them).
class CachedFileSource {
public:
    virtual ~CachedFileSource() = default;
    // A copy of every cached path and its text.
    virtual QMap<QString, QString> cachedFiles() const = 0;
};

// Thread-safe: the GUI thread's page functions and a flush from the browser host's thread may meet here.
class PageFileCache : public CachedFileSource {
public:
    enum class FlushResult { NothingCached, Written, Failed };

    // The folder whose program files (and executables) no write of the cache may create or replace; the
    // application folder. Without one, existing executables are still never written.
    void setProgramFolder(const QString& folder);

    // Makes sure path is cached when the file can be read (UTF-8 text). The cached text wins over the file on
    // disk from then on. Returns whether path is cached afterwards.
    bool cacheFile(const QString& path);

    std::optional<QString> text(const QString& path) const;
    bool contains(const QString& path) const;
    bool isEmpty() const;

    // Replaces the cached text of path, marks it dirty and flushes. When path itself could not be written,
    // its earlier text and state come back and the answer is false; the file on disk is then unchanged.
    bool store(const QString& path, const QString& text);

    // Writes every dirty path through a temporary file and a rename, in the order of its first change. A path
    // that cannot be written, or that names a program file or an executable, stays dirty (and is retried by
    // the next flush); the others are written anyway.
    FlushResult flush();

    QStringList dirtyPaths() const;
    bool isDirty(const QString& path) const;

    QMap<QString, QString> cachedFiles() const override;

private:
    FlushResult flushLocked();
    bool writeFile(const QString& path, const QString& text) const;

    mutable QMutex m_mutex;
    QString m_programFolder;
    QMap<QString, QString> m_texts;
    QStringList m_dirty;
};
