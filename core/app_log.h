// The program's log: INFO lines with source file and line, appended to "app.log" in the working folder.
#pragma once

#include <QString>

namespace applog {

// Where log lines go; "app.log" (relative to the working folder) unless changed. An empty path turns the
// file off. Thread-safe.
void setLogFile(const QString& path);
QString logFile();

// Appends one line "[MMDD/hhmmss.zzz:INFO:<file>(<line>)] <message>".
void write(const char* file, int line, const QString& message);

} // namespace applog

#define APP_LOG(message) ::applog::write(__FILE__, __LINE__, (message))
