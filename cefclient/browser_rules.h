// Small decision rules of the browser client, kept free of the engine so they can be checked directly.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>
#include <string>

namespace browser_rules {

// Largest storage quota a page is granted: 20 MiB.
constexpr qint64 kMaxQuotaBytes = 20971520;
bool quotaGranted(qint64 requestedBytes);

// A drag entering the view is refused when its allowed operations include linking.
bool dragAllowed(bool linkAllowed);

// Windows key codes the handler swallows when they come as system keys (Alt held, or F10/Alt themselves).
constexpr int kVkF10 = 121;
constexpr int kVkMenu = 18;
bool swallowKey(int windowsKeyCode, bool isSystemKey);

// After a renderer ended: load the start address again unless the page (lower case) already begins with
// it, the start address is "chrome://crash" or the page address is empty.
bool reloadAfterCrash(const QString& frameUrl, const QString& startUrl);

// A pop-up address is opened by the system's browser only for web and mail addresses.
bool openableExternally(const QUrl& url);

// The value of a switch in browser-switch syntax ("--name=value", "-name=value", "--name"); nullopt when
// absent, the empty text when present without a value.
std::optional<QString> commandLineSwitch(const QStringList& arguments, const QString& name);

// "MoveWindow" arguments: the four integers after the first 11 characters, read one after another (white
// space before a number skipped, one "," after it skipped); nullopt unless exactly four were read.
std::optional<std::array<int, 4>> parseMoveWindow(const std::string& request);

// Where a browser download is saved: the file name part of the suggested name (never a path), under
// `folder`; "download" when nothing is left of the name.
QString downloadTarget(const QString& folder, const QString& suggestedName);

} // namespace browser_rules
