#pragma once

#include <sys/types.h>

#include <QJsonObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nembra::testing {

// One sip-phone process of a scenario. Its events (standard output) and its stack log (standard
// error) go to files in `folder`, which the test reads while the phone runs. A phone still
// running when the object goes is killed.
class SipPhoneProcess {
public:
    SipPhoneProcess(std::string name, const std::string& folder,
                    std::vector<std::string> arguments);
    ~SipPhoneProcess();

    SipPhoneProcess(const SipPhoneProcess&) = delete;
    SipPhoneProcess& operator=(const SipPhoneProcess&) = delete;

    const std::string& name() const { return name_; }
    // Every complete event line so far, parsed.
    std::vector<QJsonObject> events();
    // The events of one kind so far.
    std::vector<QJsonObject> events(const std::string& kind);
    // Waits until the phone has reported `count` events of `kind`; returns the last of them, or
    // none when the phone exited first or the limit passed.
    std::optional<QJsonObject> waitForEvent(const std::string& kind, std::size_t count = 1,
                                            int limitMs = 20'000);
    // Waits for the phone to exit; its exit status, or none when it did not exit normally in time.
    std::optional<int> waitForExit(int limitMs = 30'000);
    void sendSignal(int signal);
    // Its process id while it runs (for reading /proc); -1 before start or after a failed one.
    pid_t pid() const { return pid_; }

    // The last lines of its events and of its log, for a failure report.
    std::string lastLines(int lines) const;

private:
    bool reap(bool wait);

    std::string name_;
    std::string eventsFile_;
    std::string logFile_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    bool exitedAbnormally_ = false;
};

// A text or number field of an event; "" or -1 when it has none.
std::string eventText(const QJsonObject& event, const char* key);
int eventNumber(const QJsonObject& event, const char* key);

// The user part of a contact URI such as "sip:u1x7@host.invalid;transport=WSS".
std::string contactUser(const QJsonObject& registeredEvent);

// What the test registrar logged for the registration whose contact user is `user`, one entry
// per REGISTER of its Call-ID, in order: "challenged" (answered 401) or "saved expires=<N>"
// (answered 200 with that lifetime; 0 removes the binding). Empty when it logged nothing.
std::vector<std::string> registrarOutcomes(const std::string& kamailioLog, const std::string& user);

}  // namespace nembra::testing
