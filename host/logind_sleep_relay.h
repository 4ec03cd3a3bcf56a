#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <optional>

namespace nembra::host {

// Turns logind's PrepareForSleep signal into willSleep and didWake. While awake it holds a
// delay inhibitor, so the system waits for willSleep to be handled before it suspends; the
// inhibitor is let go once everything posted by willSleep's receivers has run, and taken again
// after the wake.
class LogindSleepRelay final : public QObject {
    Q_OBJECT
public:
    // `systemBus` is the bus logind lives on; tests give a private bus with a fake logind.
    explicit LogindSleepRelay(QDBusConnection systemBus, QObject* parent = nullptr);

    // Subscribes to PrepareForSleep and takes the first inhibitor. Answers false when the bus
    // is not connected; the relay then does nothing.
    bool start();

    bool holdsInhibitor() const { return inhibitor_.has_value(); }

signals:
    void willSleep();
    void didWake();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    void takeInhibitor();
    void releaseInhibitor();

    QDBusConnection bus_;
    std::optional<QDBusUnixFileDescriptor> inhibitor_;
    // Raised on each release: an inhibitor that arrives for an earlier request is let go.
    quint64 generation_ = 0;
    bool requesting_ = false;
    bool asleep_ = false;
};

}  // namespace nembra::host
