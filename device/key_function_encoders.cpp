// device_data_handler: the key-function encoders and the macro storage they use.
#include "device/device_data_handler.h"

#include "device/device_functions.h"
#include "device/driver_map.h"
#include "device/payload_text.h"

#include <QSet>

using payload::MacroStep;
using payload::MacroSteps;

namespace {

constexpr int kMacroSlotBytes = 200;
// The stored macro slots sit 0x100 apart; a direct macro of the address-written mice has 0x180 bytes.
constexpr int kDirectMacroSpacing = 0x180;
constexpr int kDirectMacroBase = 0x31F;
constexpr int kFirstButtonIndex = 61;
constexpr int kKeyboardMacroSlots = 20;

const QString kPress = QStringLiteral("按下");
const QString kRelease = QStringLiteral("弹起");
const QString kDelay = QStringLiteral("延迟");
const QString kMove = QStringLiteral("相对位移XY");
const QString kWheel = QStringLiteral("滚轮");
const QString kWheelDown = QStringLiteral("下滚");
const QString kWheelUp = QStringLiteral("上滚");
const QString kLeftButton = QStringLiteral("左键");
const QString kRightButton = QStringLiteral("右键");

bool isModifierName(const QString& name)
{
    return name == QLatin1String("Alt") || name == QLatin1String("Ctrl") || name == QLatin1String("Shift") ||
           name == QLatin1String("Win");
}

// RR,GG,BB of a six-digit colour text, without a length test.
QString colourPieces(const QString& value)
{
    return QStringList{value.mid(0, 2), value.mid(2, 2), value.mid(4, 2)}.join(QLatin1Char(','));
}

} // namespace

MacroSteps device_data_handler::parseMacroText(const QString& text, bool withMoves) const
{
    MacroSteps steps;
    for (const QString& part : text.split(QLatin1Char(')'), Qt::SkipEmptyParts)) {
        const int open = part.indexOf(QLatin1Char('('));
        if (open <= 0)
            continue;
        const QString label = part.left(open).trimmed();
        const QString name = part.mid(open + 1).trimmed();
        const bool button = name == kLeftButton || name == kRightButton;
        // Modifiers in a macro are keys: "Ctrl" reads as the row of the left Ctrl key.
        const QString code = drivermap::keyCode(m_driverDocument, drivermap::leftModifierName(name));
        MacroStep step;
        if (label == kPress) {
            step = {button ? QStringLiteral("mDown") : QStringLiteral("keyDown"), code};
        } else if (label == kRelease) {
            step = {button ? QStringLiteral("mUp") : QStringLiteral("keyUp"), code};
        } else if (label == kDelay) {
            step = {QStringLiteral("delay"), name};
        } else if (label == kMove && withMoves) {
            step = {QStringLiteral("moveXY"), name};
        } else if (label == kWheel && name == kWheelDown) {
            step = {QStringLiteral("ScrollDown"), QStringLiteral("0")};
        } else if (label == kWheel && name == kWheelUp) {
            step = {QStringLiteral("ScrollUp"), QStringLiteral("0")};
        }
        if (!step.action.isEmpty() && !step.value.isEmpty())
            steps.append(step);
    }
    return steps;
}

QString device_data_handler::encodeMacroItemsM(const MacroSteps& steps, const QString& repeatCount)
{
    if (steps.isEmpty())
        return {};
    const QString& version = currentDriverVersion();
    const bool withRepeat = version != QLatin1String("M2.0") && version != QLatin1String("M4.0");
    const std::optional<QStringList> entries = payload::storedMacroEntries(steps, withRepeat, repeatCount);
    // A macro that cannot be encoded or does not fit its slot is not stored, and no key is bound to it.
    if (!entries || entries->size() > kMacroSlotBytes) {
        m_encodingFailed = true;
        return {};
    }
    const int n = entries->size();
    const QString bytes = payload::padBytes(*entries, kMacroSlotBytes).join(QLatin1Char(','));
    const QString slot = m_keyboardDriver ? writeMacroData(bytes) : buildMacroData(bytes);
    if (slot.isNull()) {
        m_encodingFailed = true;
        return {};
    }
    const quint64 slotNumber = quint64(payload::parseDecimal(slot));
    if (m_keyboardDriver)
        return QStringList{QStringLiteral("0x04"), payload::hex(slotNumber), payload::hex(quint64(n)),
                           QStringLiteral("0")}
            .join(QLatin1Char(','));
    return QStringList{QStringLiteral("0x04"), QStringLiteral("0"), payload::hex(slotNumber),
                       payload::hex(quint64(n))}
        .join(QLatin1Char(','));
}

// A slot is free when its 200 bytes read as zero. The emptiness test of DeviceFunctions looks at the block
// from its eighth byte on, so the area is tested a second time from 8 bytes lower: together the two tests
// cover every byte of the slot, and a short macro in its first bytes is not taken for a free slot.
bool device_data_handler::addressSlotBlank(const QString& address)
{
    const quint64 start = payload::parseHex(address);
    const QString length = QString::number(kMacroSlotBytes);
    if (!m_deviceFunctions->readAddress(m_currentDevice, address, length))
        return false;
    return start < 8 ||
           m_deviceFunctions->readAddress(m_currentDevice, QStringLiteral("0x") + payload::hex(start - 8), length);
}

bool device_data_handler::propertySlotBlank(int index)
{
    if (!m_deviceFunctions->compareProperty(m_currentDevice, index, kMacroSlotBytes))
        return false;
    const QStringList bytes = payload::splitSkipEmpty(m_deviceFunctions->readProperty(
        m_currentDevice, QString::number(index), QString::number(kMacroSlotBytes)));
    for (const QString& byte : bytes) {
        if (payload::parseHex(byte) != 0)
            return false;
    }
    return true;
}

// Where a key's binding names its macro slot: mice bind "0x04,0,slot,n" from the first byte, keyboards keep
// "0x04,slot,n,0" behind their eleven play bytes.
std::optional<int> device_data_handler::boundMacroSlot(int keyIndex)
{
    if (keyIndex < 0)
        return std::nullopt;
    const int typeAt = m_keyboardDriver ? 11 : 0;
    const int slotAt = m_keyboardDriver ? 12 : 2;
    const QStringList bytes = payload::splitKeepEmpty(
        m_deviceFunctions->readProperty(m_currentDevice, QString::number(keyIndex), QString::number(slotAt + 1)));
    if (bytes.size() <= slotAt || payload::parseHex(bytes[typeAt]) != 4)
        return std::nullopt;
    return int(payload::parseHex(bytes[slotAt]) & 0xFF);
}

// The mice's buttons are the "pButtonN" rows of the Driver map; a keyboard's keys are the keys of its
// configuration file.
QList<int> device_data_handler::bindingKeyIndexes() const
{
    QList<int> indexes;
    if (!m_keyboardDriver) {
        for (pugi::xml_node key : m_driverDocument.child("Driver").children("Key")) {
            const QString task = QString::fromUtf8(key.attribute("Task").value());
            if (task.startsWith(QLatin1String("pButton")) && task.size() > 7 && task.at(7).isDigit())
                indexes << key.attribute("Index").as_int(-1);
        }
        return indexes;
    }
    for (pugi::xml_node mode : m_configurationDocument.child("Configuration").children("Mode")) {
        for (pugi::xml_node key : mode.children("Key"))
            indexes << key.attribute("Index").as_int(-1);
    }
    return indexes;
}

QList<int> device_data_handler::unboundMacroSlots(int count)
{
    QSet<int> bound;
    for (int index : bindingKeyIndexes()) {
        if (index == m_writeKeyIndex)
            continue;  // the key being written gives up its binding
        if (const std::optional<int> slot = boundMacroSlot(index))
            bound.insert(*slot);
    }
    QList<int> free;
    for (int slot = 0; slot < count; ++slot) {
        if (!bound.contains(slot))
            free << slot;
    }
    return free;
}

// Slot order: the slot the key's own binding held (saving a macro again on a key keeps its slot), then the
// first blank slot, then slots no key is bound to any more. Only when every slot is bound is nothing stored.
QString device_data_handler::buildMacroData(const QString& bytes)
{
    if (payload::splitKeepEmpty(bytes).size() != kMacroSlotBytes)
        return {};
    const qint64 count = payload::parseDecimal(drivermap::keyLength(m_driverDocument, QStringLiteral("MacroData")));
    auto store = [&](qint64 slot) {
        const QString address = drivermap::keyCode(m_driverDocument, QStringLiteral("Macro%1").arg(slot));
        return !address.isEmpty() &&
               m_deviceFunctions->writeAddressList(m_currentDevice, address, QString::number(kMacroSlotBytes), bytes);
    };
    const std::optional<int> own = boundMacroSlot(m_writeKeyIndex);
    if (own && *own < count && store(*own))
        return QString::number(*own);
    // The slots the Driver map gives an address, from 0 on.
    qint64 slotCount = 0;
    for (; slotCount < count; ++slotCount) {
        const QString address = drivermap::keyCode(m_driverDocument, QStringLiteral("Macro%1").arg(slotCount));
        if (address.isEmpty())
            break;
        if (!addressSlotBlank(address))
            continue;
        // A failed write moves the search on to the next free slot.
        if (store(slotCount))
            return QString::number(slotCount);
    }
    for (int slot : unboundMacroSlots(int(qMin<qint64>(slotCount, 0xFF)))) {
        if (store(slot))
            return QString::number(slot);
    }
    // Every slot is bound to a key (or none could be written): nothing is stored and no stored macro is cleared.
    return {};
}

QString device_data_handler::writeMacroData(const QString& byteList)
{
    if (payload::splitKeepEmpty(byteList).size() != kMacroSlotBytes)
        return {};
    bool ok = false;
    const qint64 base = payload::parseDecimal(drivermap::keyCode(m_driverDocument, QStringLiteral("MacroData")), &ok);
    if (!ok || base < 0 || base + kKeyboardMacroSlots - 1 > 0xFF)
        return {};
    auto store = [&](int slot) {
        return m_deviceFunctions->writePropertyList(m_currentDevice, int(base) + slot, kMacroSlotBytes, byteList)
                   ? QString::number(slot)
                   : QString();
    };
    const std::optional<int> own = boundMacroSlot(m_writeKeyIndex);
    if (own && *own < kKeyboardMacroSlots)
        return store(*own);
    for (int s = 0; s < kKeyboardMacroSlots; ++s) {
        if (propertySlotBlank(int(base) + s))
            return store(s);
    }
    const QList<int> free = unboundMacroSlots(kKeyboardMacroSlots);
    return free.isEmpty() ? QString() : store(free.first());
}

QString device_data_handler::encodeMacroItems(const QString& version, const QString& address,
                                              const MacroSteps& steps, const QString& /*repeatCount*/)
{
    const std::optional<QStringList> frame = payload::directMacroFrame(steps);
    // A frame longer than its area would run into the next button's macro.
    if (!frame || frame->size() > kDirectMacroSpacing ||
        !writeByteList(version, address, frame->join(QLatin1Char(','))))
        m_encodingFailed = true;
    return {};
}

QString device_data_handler::encodeHotKey(const QString& type, const QString& value)
{
    const QStringList parts = value.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (type == QLatin1String("HotKey") && parts.size() == 1) {
        m_singleHotKeyMode = 1;
        return payload::formatHotKey(driverKeyCode(parts[0]));
    }
    qint64 mask = 0;
    QStringList keys;
    for (const QString& part : parts) {
        if (isModifierName(part))
            mask += payload::parseDecimal(driverKeyCode(part));
        else
            keys << driverKeyCode(part);
    }
    const QString joined = keys.join(QLatin1Char(','));
    return payload::formatHotKey(mask != 0 ? payload::hex(quint64(mask)) + QLatin1Char(',') + joined : joined);
}

QString device_data_handler::encodeWith(EncoderFamily family, const QString& type, const QString& value,
                                        const QString& count)
{
    const bool k4 = family == EncoderFamily::K4;
    m_macroKeyMode = 0;
    m_singleHotKeyMode = 0;
    m_encodingFailed = false;
    if (type == QLatin1String("MouseFunction"))
        return driverKeyCode(value);
    if (type == QLatin1String("HotKey") || type == QLatin1String("Keyboard") ||
        (!k4 && type == QLatin1String("Keyborad")))
        return encodeHotKey(type, value);
    if (type == QLatin1String("Macro")) {
        m_macroKeyMode = 1;
        return encodeMacroItemsM(parseMacroText(value, true), count);
    }
    if (type == QLatin1String("GKey")) {
        const QStringList parts = value.split(QLatin1Char('|'));
        if (parts.size() < 3) {
            m_encodingFailed = true;
            return {};
        }
        return payload::formatRepeatKey(driverKeyCode(parts[0]), parts[1], parts[2]);
    }
    if (type == QLatin1String("MultiMedia")) {
        if (m_keyboardDriver && value.size() == 6)
            return colourPieces(value);
        return value;
    }
    if (!k4 && type == QLatin1String("DPI")) {
        const QStringList parts = value.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const QString keyCode8 = parts.size() < 3 ? QString()
                                                  : payload::formatKeyCode8(parts[0], parts[1], parts[2],
                                                                            parts.size() == 4 ? parts[3] : QString());
        if (keyCode8.isEmpty())
            m_encodingFailed = true;
        return keyCode8;
    }
    if (type == QLatin1String("LightRGB"))
        return colourPieces(value);
    if (type == QLatin1String("LightMode"))
        return payload::hex(quint64(qMax<qint64>(0, payload::parseDecimal(value))));
    if (type.contains(QLatin1String("Light")))
        return value;
    if (!k4 && type == QLatin1String("SwitchProfile"))
        return value;
    return k4 ? QStringLiteral("Clearn") : QString();
}

QString device_data_handler::encodeKeyFunction(const QString& type, const QString& value, const QString& count)
{
    return encodeWith(EncoderFamily::Default, type, value, count);
}

QString device_data_handler::encodeKeyFunctionK4(const QString& type, const QString& value, const QString& count)
{
    return encodeWith(EncoderFamily::K4, type, value, count);
}

QString device_data_handler::encodeKeyFunctionDpi(const QString& version, const QString& index, const QString& type,
                                                  const QString& value, const QString& count)
{
    m_macroKeyMode = 0;
    m_singleHotKeyMode = 0;
    m_encodingFailed = false;
    if (type == QLatin1String("HotKey") || type == QLatin1String("Keyborad") || type == QLatin1String("Keyboard")) {
        const QStringList parts = value.split(QLatin1Char('+'), Qt::SkipEmptyParts);
        if (type == QLatin1String("HotKey") && parts.size() == 1)
            m_singleHotKeyMode = 1;
        QStringList codes;
        for (const QString& part : parts)
            codes << driverKeyCode(part);
        const QStringList entries = codes.join(QLatin1Char(',')).split(QLatin1Char(','), Qt::SkipEmptyParts);
        const bool pair = entries.size() >= 4;
        const QString keys = pair ? entries[2] + QLatin1Char(',') + entries[3] : codes.join(QLatin1Char(','));
        // The key's hot-key space is the row named by its index; a key without one has none to write to.
        const QString address = driverKeyAddr(index);
        if (address.isEmpty() || !writeKeyPayload(version, address, keys, pair ? 2 : 0))
            m_encodingFailed = true;
        return QStringLiteral("HotKey");
    }
    if (type == QLatin1String("Macro")) {
        m_macroKeyMode = 1;
        const MacroSteps steps = parseMacroText(value, false);
        // Buttons (indexes 61 and up) have macro areas; a lower index would wrap to a far slot.
        const qint64 k = payload::parseDecimal(index) - kFirstButtonIndex;
        if (k < 0 || k > 0xFF || driverKeyAddr(index).isEmpty()) {
            m_encodingFailed = true;
            return QStringLiteral("Macro");
        }
        const QString address = payload::hex2(quint64(kDirectMacroBase + kDirectMacroSpacing * k));
        encodeMacroItems(version, address, steps, count);
        return QStringLiteral("Macro");
    }
    if (type == QLatin1String("DPI")) {
        const QStringList parts = value.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const QString keyCode8 = parts.size() < 3 ? QString()
                                                  : payload::formatKeyCode8(parts[0], parts[1], parts[2],
                                                                            parts.size() == 4 ? parts[3] : QString());
        const QString scaled = payload::scaleDpiForVersion(version, keyCode8);
        if (scaled.isEmpty())
            m_encodingFailed = true;
        return scaled;
    }
    if (type == QLatin1String("DPIRGB")) {
        const QStringList entries = payload::formatKeyCode8(QString(), QString(), QString(), value)
                                        .split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (entries.size() < 3) {
            m_encodingFailed = true;
            return {};
        }
        return entries.mid(entries.size() - 3).join(QLatin1Char(','));
    }
    if (type == QLatin1String("MouseFunction") || type == QLatin1String("GKey") ||
        type == QLatin1String("LightRGB") || type == QLatin1String("LightMode") ||
        type.contains(QLatin1String("Light"))) {
        const QString encoded = encodeWith(EncoderFamily::Default, type, value, count);
        return encoded;
    }
    if (index == QLatin1String("40") || index == QLatin1String("43") || index == QLatin1String("44") ||
        index == QLatin1String("48"))
        return value;
    if (index == QLatin1String("42")) {
        const QString groups = payload::lightColourGroups(value);
        if (groups.isEmpty())
            m_encodingFailed = true;
        return groups;
    }
    return {};
}
