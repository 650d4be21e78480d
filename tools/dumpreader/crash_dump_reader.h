// Reading the crash dumps the client writes, and naming their code addresses with addr2line.
#pragma once

#include "app/crash_dump_format.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct CrashDump {
    crashdump::FileHeader header = {};
    bool complete = false; // the End section was reached
    std::vector<std::uint64_t> registers;
    std::vector<std::uint64_t> backtrace;
    QByteArray memoryMap;
    std::uint64_t stackStart = 0;
    QByteArray stack;
};

// Parses a dump; on a malformed file returns nothing and says why in `error`. A dump cut short (no End
// section) is returned with what it holds and complete == false.
std::optional<CrashDump> readCrashDump(const QByteArray& bytes, QString* error);

struct MapEntry {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    QString permissions;
    QString path;
};

QList<MapEntry> parseMemoryMap(const QByteArray& text);

// One backtrace entry with the file it lies in and what addr2line said about it.
struct Frame {
    std::uint64_t address = 0;
    QString module;             // the mapped file, empty when the address is in no file mapping
    std::uint64_t moduleAddress = 0; // the address as the file's symbols know it
    QString function;           // "??" when unknown
    QString location;           // "file:line", "??:0" when unknown
};

// Looks up addresses of one file: returns one (function, location) pair per address, in order.
using SymbolLookup = std::function<QList<QPair<QString, QString>>(const QString& file, const QList<std::uint64_t>& addresses)>;

// The default lookup: addr2line started with an argument vector.
QList<QPair<QString, QString>> addr2lineLookup(const QString& file, const QList<std::uint64_t>& addresses);

// The backtrace with modules and symbols. Return addresses (every entry after the first) are looked up one
// byte earlier, inside the call instruction.
QList<Frame> symbolizeBacktrace(const CrashDump& dump, const SymbolLookup& lookup);

// The whole report dumpreader prints.
struct ReportOptions {
    bool stackBytes = false;
    bool memoryMap = false;
};
QString formatReport(const CrashDump& dump, const QList<Frame>& frames, const ReportOptions& options);
