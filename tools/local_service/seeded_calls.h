#pragma once

#include <QProcess>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <memory>

#include "support/local_account.h"

namespace nembra::testing {
class FakeKazooServer;
}

namespace nembra::local {

// Where the headless phones register, and where they keep their files.
struct PhoneSetup {
    QString program;
    QUrl webSocket;
    QString realm;
    QString authority;
    QString passwordFolder;
    QString logFolder;
};

// Gives a program that signs in a call history to look at: once it has fetched the SIP
// credentials of a user's phone (so it is about to register), each of the other test phones
// calls that user in turn and gives up after ringing a while. Happens once per run.
class SeededCalls {
public:
    static constexpr int kRingMs = 8'000;
    static constexpr int kGapMs = 2'000;

    SeededCalls(testing::FakeKazooServer& kazoo, PhoneSetup setup);
    ~SeededCalls();

    SeededCalls(const SeededCalls&) = delete;
    SeededCalls& operator=(const SeededCalls&) = delete;

private:
    void watchForSignIn();
    void callNext();
    void endCall(int call);

    testing::FakeKazooServer& kazoo_;
    PhoneSetup setup_;
    QTimer watch_;
    QString callee_;
    std::deque<testing::LocalUser> callers_;
    std::unique_ptr<QProcess> phone_;
    int call_ = 0;  // which call a timer was started for
};

}  // namespace nembra::local
