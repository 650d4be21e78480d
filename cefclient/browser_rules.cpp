// Decision rules of the browser client; see browser_rules.h.
#include "cefclient/browser_rules.h"

#include <QFileInfo>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace browser_rules {

bool quotaGranted(qint64 requestedBytes)
{
    return requestedBytes <= kMaxQuotaBytes;
}

bool dragAllowed(bool linkAllowed)
{
    return !linkAllowed;
}

bool swallowKey(int windowsKeyCode, bool isSystemKey)
{
    return isSystemKey && (windowsKeyCode == kVkF10 || windowsKeyCode == kVkMenu);
}

bool reloadAfterCrash(const QString& frameUrl, const QString& startUrl)
{
    const QString url = frameUrl.toLower();
    return startUrl != QLatin1String("chrome://crash") && !url.isEmpty() && !url.startsWith(startUrl);
}

bool openableExternally(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
                             || scheme == QLatin1String("mailto"));
}

std::optional<QString> commandLineSwitch(const QStringList& arguments, const QString& name)
{
    // Index 0 is the program's own name. The first switch with a matching key wins.
    for (int i = 1; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        if (arg == QLatin1String("--"))
            break; // everything after is positional
        if (arg.startsWith(QLatin1String("--")))
            arg = arg.mid(2);
        else if (arg.startsWith(QLatin1Char('-')))
            arg = arg.mid(1);
        else
            continue;
        // Split at the first "=", so the value may hold more of them: "--url=a?b=1" gives the key
        // "url" and the value "a?b=1".
        const int eq = arg.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? arg : arg.left(eq);
        if (key == name)
            return eq < 0 ? QString() : arg.mid(eq + 1);
    }
    return std::nullopt;
}

std::optional<std::array<int, 4>> parseMoveWindow(const std::string& request)
{
    constexpr std::size_t kSkip = 11; // "MoveWindow" and one separator
    // At least one character must follow the skipped eleven, which also keeps the pointer below
    // inside the string.
    if (request.size() <= kSkip)
        return std::nullopt;
    const char* p = request.c_str() + kSkip;
    std::array<int, 4> values{};
    int count = 0;
    for (;;) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        const char* digits = p;
        if (*digits == '+' || *digits == '-')
            ++digits;
        // strtol gives 0 for text without digits, so a digit is looked for first. In
        // "MoveWindow(10,20,300,400)" the ")" ends the reading here with count at 4.
        if (!std::isdigit(static_cast<unsigned char>(*digits)))
            break;
        // strtol sets errno on overflow but leaves it alone on success, so an old ERANGE would be
        // taken for this number's.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(p, &end, 10);
        if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
            break; // a number too large to read stops reading, as a failed stream read does
        if (count == 4)
            return std::nullopt; // a fifth integer: not exactly four
        values[static_cast<std::size_t>(count++)] = static_cast<int>(value);
        p = end;
        // One comma at most: "10,,20" stops at the second one with a single value read, and the
        // result is nullopt.
        if (*p == ',')
            ++p;
    }
    if (count != 4)
        return std::nullopt;
    return values;
}

QString downloadTarget(const QString& folder, const QString& suggestedName)
{
    QString name = suggestedName;
    // Backslashes count as separators too: "a\b\c.zip" leaves "c.zip".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = QFileInfo(name).fileName();
    // A name ending in a separator leaves nothing; "." and ".." would name a folder rather than a
    // file in it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("download");
    return folder + QLatin1Char('/') + name;
}

} // namespace browser_rules
