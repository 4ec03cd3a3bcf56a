#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace nembra::testing {

// Real sockets and timers need a Qt application on the test thread; one serves every test.
inline void ensureCoreApplication() {
    static int argc = 1;
    static char name[] = "sip_adapters_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// Runs the Qt loop until `done` holds or `limitMs` passes; returns whether `done` held.
inline bool processEventsUntil(const std::function<bool()>& done, int limitMs = 10'000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace nembra::testing
