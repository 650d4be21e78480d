// Texts of the downloads that the page or the log sees, kept in one place.
#pragma once

#include <QString>

namespace downloadtext {

// Failure text of a download, to the page.
inline constexpr char kDownloadFailed[] = "downloadFaild";
// Replies and "onUpdateFirmware" texts of "UpdateFirmware" and "DownloadFile".
inline constexpr char kUrlNotCaptured[] = "url file is not captured";
inline constexpr char kStartDownload[] = "start download";
inline constexpr char kDownloading[] = "downLoading";
inline constexpr char kUpdateFailed[] = "updatefailed";

// Log lines of the downloader.
inline QString badStatus(int status)
{
    return QStringLiteral("Update Error:Bad HTTP status received in partFinished():%1").arg(status);
}
inline QString part(qint64 got, qint64 total)
{
    return QStringLiteral("Update Info:part %1 of %2").arg(got).arg(total);
}
inline QString cannotOpen(const QString& path)
{
    return QStringLiteral("Update Error: Could not open output file '%1' for appending").arg(path);
}
inline QString partFailed(qint64 from, int error)
{
    return QStringLiteral("Update Error: failed to download part starting from %1, error %2").arg(from).arg(error);
}
inline QString cannotWrite(const QString& path)
{
    return QStringLiteral("Update Error: Could not write output file '%1'").arg(path);
}
inline QString tooLarge(qint64 length, qint64 bound)
{
    return QStringLiteral("Update Error: download of %1 bytes refused, more than %2").arg(length).arg(bound);
}
inline QString noRoom(qint64 missing, qint64 available)
{
    return QStringLiteral("Update Error: %1 bytes to download, %2 free on the disk").arg(missing).arg(available);
}
inline QString waiting(const QString& path)
{
    return QStringLiteral("Update Info: waiting for the download into '%1' under way").arg(path);
}
inline QString wrongRange(qint64 offset)
{
    return QStringLiteral("Update Error: ranged reply does not start at %1").arg(offset);
}

} // namespace downloadtext
