// The Qt application object a fuzz target needs, made once in LLVMFuzzerInitialize.
#pragma once

#include <QApplication>
#include <QCoreApplication>

namespace fuzzsupport {

// A QCoreApplication, or with widgets a QApplication on the offscreen platform.
inline void makeApplication(bool widgets)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    if (widgets) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    } else {
        new QCoreApplication(argc, argv);
    }
}

} // namespace fuzzsupport
