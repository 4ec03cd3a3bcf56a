#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace nembra::testing {

// Sockets, timers and workers that post back need a Qt application on the test thread before
// they are made; one serves every test of a suite.
inline void ensureCoreApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    static int argc = 1;
    static char name[] = "nembra_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// Runs the Qt loop until `done` holds or `limitMs` passes; returns whether `done` held. The
// limit only catches a hung test; it is not a timing check.
inline bool processEventsUntil(const std::function<bool()>& done, int limitMs = 20'000) {
    ensureCoreApplication();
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
