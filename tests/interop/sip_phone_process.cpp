/*
 * Runs the sip-phone program as a child process and observes it through two files: its standard
 * output holds one JSON event per line, its standard error the log. The waiting methods poll,
 * reading the events file anew each time, while reap collects the exit status once and remembers
 * it for all later calls. The free functions at the end read fields of an event and extract from
 * Kamailio's log what the registrar did with a user's registration.
 */
#include "interop/sip_phone_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program; passing it to posix_spawn gives the child this
// process's environment.
extern char** environ;

namespace nembra::testing {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Unlike completeLines, this also returns a last line that has no line end yet.
std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// A line still being written has no line end yet; it is left for the next read.
std::vector<std::string> completeLines(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> lines;
    std::string content = text.str();
    // "a\nbc" gives only "a": the second search starts at 2 and finds no line end.
    for (std::size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(content.substr(start, end - start));
    }
    return lines;
}

std::string tail(const std::string& path, int count) {
    std::deque<std::string> last;
    for (std::string& line : fileLines(path)) {
        last.push_back(std::move(line));
        if (static_cast<int>(last.size()) > count) {
            last.pop_front();
        }
    }
    std::string text;
    for (const std::string& line : last) {
        text += "  " + line + '\n';
    }
    return text;
}

// The steady clock keeps the limit right when the system time is changed.
bool limitPassed(std::chrono::steady_clock::time_point started, int limitMs) {
    return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(limitMs);
}

}  // namespace

SipPhoneProcess::SipPhoneProcess(std::string name, const std::string& folder,
                                 std::vector<std::string> arguments)
    : name_(std::move(name)),
      eventsFile_(folder + "/" + name_ + ".events"),
      logFile_(folder + "/" + name_ + ".log") {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Truncating drops the events of an earlier process of the same name in this folder, which
    // would otherwise count as this one's.
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, eventsFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, logFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv points into `program` and `arguments`, so neither may change before the spawn. The list
    // must end with a null pointer.
    std::vector<char*> argv;
    std::string program = SIP_PHONE_PROGRAM;
    argv.push_back(program.data());
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // A failed spawn is recorded as an abnormal exit, so the waiting methods return without a
    // result instead of running to their limit.
    if (posix_spawn(&pid_, program.c_str(), &files, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        exitedAbnormally_ = true;
    }
    posix_spawn_file_actions_destroy(&files);
}

// The blocking reap after SIGKILL collects the child, so that no zombie stays behind.
SipPhoneProcess::~SipPhoneProcess() {
    if (!reap(false)) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

// Returns true once the process is known to be over. After waitpid has collected it, its pid may
// belong to another process, so the first check keeps later calls from using the pid again.
bool SipPhoneProcess::reap(bool wait) {
    if (pid_ < 0 || exitStatus_ || exitedAbnormally_) {
        return true;
    }
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
    // Under WNOHANG waitpid gives 0 while the child still runs.
    if (done != pid_) {
        return false;
    }
    if (WIFEXITED(status)) {
        exitStatus_ = WEXITSTATUS(status);
    } else {
        exitedAbnormally_ = true;
    }
    return true;
}

// A line that is not a JSON object becomes an empty object: it keeps its place in the list but has
// no "event" text to match a kind.
std::vector<QJsonObject> SipPhoneProcess::events() {
    std::vector<QJsonObject> parsed;
    for (const std::string& line : completeLines(eventsFile_)) {
        parsed.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    }
    return parsed;
}

std::vector<QJsonObject> SipPhoneProcess::events(const std::string& kind) {
    std::vector<QJsonObject> matching;
    for (QJsonObject& event : events()) {
        if (eventText(event, "event") == kind) {
            matching.push_back(std::move(event));
        }
    }
    return matching;
}

// Counts from the start of the file, so events from before the call count too: `count` 2 returns
// the second event of that kind, however early it came. `count` must be at least 1.
std::optional<QJsonObject> SipPhoneProcess::waitForEvent(const std::string& kind, std::size_t count,
                                                         int limitMs) {
    const auto started = std::chrono::steady_clock::now();
    while (true) {
        // Whether it exited is read before the events, so that its last events count.
        const bool exited = reap(false);
        const std::vector<QJsonObject> found = events(kind);
        if (found.size() >= count) {
            return found[count - 1];
        }
        if (exited || limitPassed(started, limitMs)) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Gives no value on timeout, and also for a process that a signal ended or that never started, so
// comparing the result with 0 fails in each of these cases.
std::optional<int> SipPhoneProcess::waitForExit(int limitMs) {
    const auto started = std::chrono::steady_clock::now();
    while (!reap(false)) {
        if (limitPassed(started, limitMs)) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return exitStatus_;
}

void SipPhoneProcess::sendSignal(int signal) {
    // Reaping first avoids signalling a pid that is no longer this child's.
    if (!reap(false)) {
        ::kill(pid_, signal);
    }
}

std::string SipPhoneProcess::lastLines(int lines) const {
    return "---- last events of " + name_ + " (" + eventsFile_ + ") ----\n" +
           tail(eventsFile_, lines) + "---- last log lines of " + name_ + " (" + logFile_ +
           ") ----\n" + tail(logFile_, lines);
}

// A missing key or a value that is not a string gives an empty string.
std::string eventText(const QJsonObject& event, const char* key) {
    return event.value(key).toString().toStdString();
}

// -1 marks a missing or non-numeric value, which keeps it apart from a real 0.
int eventNumber(const QJsonObject& event, const char* key) {
    return event.value(key).toInt(-1);
}

std::string contactUser(const QJsonObject& registeredEvent) {
    const std::string contact = registeredEvent.value("contact").toString().toStdString();
    // In "<sip:abc@host>" the colon is at 4 and the '@' at 8, so three characters from 5 on give
    // "abc".
    const std::size_t start = contact.find(':') + 1;
    return contact.substr(start, contact.find('@') - start);
}

// Works in two passes, because a "challenged" line does not name the contact: the first finds the
// Call-ID of the first registration saved for `user`, the second collects, in log order, what
// happened to that Call-ID. A challenge followed by a save for 60 s gives "challenged", "saved
// expires=60".
std::vector<std::string> registrarOutcomes(const std::string& kamailioLog,
                                           const std::string& user) {
    // The lines of the registrar's script: "REGISTER <Call-ID> from <AoR>: challenged" and
    // "REGISTER <Call-ID> from <AoR>: saved contact <Contact>".
    const std::vector<std::string> lines = fileLines(kamailioLog);
    const std::string savedOurs = ": saved contact <sip:" + user + "@";
    std::string callId;
    for (const std::string& line : lines) {
        const std::size_t saved = line.find(savedOurs);
        const std::size_t method = line.find("REGISTER ");
        if (saved != std::string::npos && method != std::string::npos) {
            const std::size_t start = method + std::string("REGISTER ").size();
            callId = line.substr(start, line.find(' ', start) - start);
            break;
        }
    }
    std::vector<std::string> outcomes;
    // No contact was ever saved for this user, so the result is empty even if the log holds
    // challenges.
    if (callId.empty()) {
        return outcomes;
    }
    // The text after the Call-ID keeps a longer Call-ID that begins with the same characters from
    // matching.
    const std::string ofThisCall = "REGISTER " + callId + " from ";
    for (const std::string& line : lines) {
        if (line.find(ofThisCall) == std::string::npos) {
            continue;
        }
        if (line.ends_with(": challenged")) {
            outcomes.push_back("challenged");
        } else if (const std::size_t expires = line.find(";expires=");
                   expires != std::string::npos &&
                   line.find(": saved contact") != std::string::npos) {
            // Takes just the digits: ";expires=60>" gives "60". If they end the line, the search
            // finds nothing and substr takes the rest.
            const std::size_t value = expires + std::string(";expires=").size();
            outcomes.push_back(
                "saved expires=" +
                line.substr(value, line.find_first_not_of("0123456789", value) - value));
        }
    }
    return outcomes;
}

}  // namespace nembra::testing
