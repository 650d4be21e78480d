// The choice of the virtual HID device's output, and its log line.
#include "input/sink_choice.h"

#include "core/app_log.h"
#include "input/input_texts.h"

// Tries uinput before XTest, and asks in a fixed order because xServerSeesUinput() looks for the
// device openUinput() has just made. A rejected uinput sink is destroyed when its if statement
// ends, before XTest is opened.
std::unique_ptr<InputSink> chooseSink(SinkPlatform& platform)
{
    using namespace input_texts;
    const bool xDisplay = platform.hasXDisplay();
    if (std::unique_ptr<InputSink> uinput = platform.openUinput()) {
        if (!xDisplay || platform.xServerSeesUinput()) {
            APP_LOG(QLatin1String(logSinkUinput));
            return uinput;
        }
        APP_LOG(QLatin1String(logSinkUinputUnseen));
    }
    if (xDisplay) {
        if (std::unique_ptr<InputSink> xtest = platform.openXTest()) {
            APP_LOG(QLatin1String(logSinkXTest));
            return xtest;
        }
    }
    APP_LOG(QLatin1String(logSinkNone));
    return nullptr;
}
