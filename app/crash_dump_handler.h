// Crash dumps: where a crashed process writes its dump and which reporter program it starts with the dump's
// path. The dump format is described in app/CRASH_DUMP_FORMAT.md.
#pragma once

#include <QString>

class CrashDumpHandler {
public:
    // The process's one handler, made on first use.
    static CrashDumpHandler& instance();
    ~CrashDumpHandler();
    CrashDumpHandler(const CrashDumpHandler&) = delete;
    CrashDumpHandler& operator=(const CrashDumpHandler&) = delete;

    // Installs the handler with dumps in `folder` (the per-user private folder's "crashdumps" when `folder`
    // cannot be written) and names the reporter "CrashReporter" in the application folder.
    void setDumpPath(const QString& folder);

    // Installs the crash signal handlers writing dumps into `folder`. Does nothing when installed already;
    // refuses (false, with a warning) when the folder's path is too long for the prepared buffers.
    bool installHandler(const QString& folder);

    // The program started at a crash. A relative name is looked up in the application folder only, with the
    // ending ".exe" (reporterPathFor); the mapping is written to the debug stream. False, and no reporter,
    // when the path is too long for the prepared buffer.
    bool setReporter(const QString& name);

    // Uninstalls the handlers; the reporter stays set.
    void deleteExceptionHandler();

    bool isInstalled() const;
    QString dumpFolder() const { return m_dumpFolder; }
    QString reporterPath() const { return m_reporterPath; }

    // The reporter path for a name: an absolute path as it is, otherwise the cleaned application folder +
    // "/" + name + ".exe". A file of that name in the current folder is never used.
    static QString reporterPathFor(const QString& name, const QString& applicationFolder);

    // `folder` when this user can write there, else the private fallback folder (made on demand).
    static QString writableDumpFolder(const QString& folder);

private:
    CrashDumpHandler() = default;

    QString m_dumpFolder;
    QString m_reporterPath;
};
