#pragma once

#include <QApplication>
#include <QByteArray>

namespace nembra::testing {

// The host's windows need a GUI application; one serves every test of the suite. Without a
// display the windows draw offscreen.
inline void ensureGuiApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    static int argc = 1;
    static char name[] = "host_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

}  // namespace nembra::testing
