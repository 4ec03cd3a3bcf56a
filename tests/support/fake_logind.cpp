/*
 * Plays the sleep-inhibitor part of logind on a D-Bus connection, using a pipe for each inhibitor.
 * Inhibit() gives the write end to the caller and keeps the read end, and heldInhibitors() later
 * polls the read ends to see which callers have let go.
 */
#include "support/fake_logind.h"

#include <poll.h>
#include <unistd.h>

#include <QDBusMessage>

namespace nembra::testing {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");

}  // namespace

FakeLogind::FakeLogind(QDBusConnection bus) : bus_(std::move(bus)) {
    // The object is exported before the name is claimed, so a client that sees the name can
    // already call it. If the export fails, the name is not requested.
    registered_ = bus_.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots) &&
                  bus_.registerService(kService);
}

FakeLogind::~FakeLogind() {
    bus_.unregisterService(kService);
    bus_.unregisterObject(kPath);
    for (const int readEnd : readEnds_) {
        ::close(readEnd);
    }
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who,
                                            const QString& why, const QString& mode) {
    inhibitCalls_.append(QStringList{what, who, why, mode}.join(QLatin1Char('|')));
    int ends[2];
    // A failed pipe yields an invalid descriptor, though the call is already recorded.
    if (::pipe(ends) != 0) {
        return {};
    }
    readEnds_.push_back(ends[0]);
    // The descriptor object keeps a duplicate; ours goes at once.
    QDBusUnixFileDescriptor handedOut(ends[1]);
    ::close(ends[1]);
    return handedOut;
}

int FakeLogind::heldInhibitors() const {
    int held = 0;
    for (const int readEnd : readEnds_) {
        pollfd watched{readEnd, POLLIN, 0};
        // A zero timeout makes this a snapshot; hang-up is reported even though only POLLIN is
        // requested.
        if (::poll(&watched, 1, 0) == 0) {
            ++held;  // no hang-up yet: a write end is still open somewhere
        }
    }
    return held;
}

void FakeLogind::emitPrepareForSleep(bool sleeping) {
    auto signal = QDBusMessage::createSignal(
        kPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    bus_.send(signal);
}

}  // namespace nembra::testing
