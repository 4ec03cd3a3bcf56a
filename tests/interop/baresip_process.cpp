/*
 * Runs baresip as a child process inside the peer's network namespace and follows it through its
 * log file alone. The constructor writes the configuration and starts the program with its output
 * sent to the log. The queries read that file afresh each time, so they also work after baresip
 * has ended. exited() collects the ended process, and both stop() and waitForLine() poll through
 * it.
 */
#include "interop/baresip_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <regex>
#include <thread>

extern char** environ;

namespace nembra::testing {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
// A safety net: baresip quits by itself after this long (-t) even if nobody stops it.
constexpr const char* kLifetimeSeconds = "60";

// A file that cannot be opened gives no lines, so a query made before the log exists finds nothing
// and does not fail. The last line may still be incomplete while baresip is writing it.
std::vector<std::string> logLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// Only the modules a call needs: no sound devices, SIP over UDP, ICE and DTLS-SRTP.
void writeConfiguration(const KamailioPeer& server, const KamailioUser& user,
                        const std::string& folder) {
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // baresip is started.
    std::ofstream(folder + "/config") << "poll_method epoll\n"
                                      << "sip_listen " << server.peerAddress << ":5060\n"
                                      << "audio_source ausine,440\n"
                                      << "rtcp_mux yes\n"
                                      << "rtp_stats yes\n"
                                      << "module_path /usr/lib/baresip/modules\n"
                                      << "module ausine.so\n"
                                      << "module opus.so\n"
                                      << "module g711.so\n"
                                      << "module ice.so\n"
                                      << "module dtls_srtp.so\n"
                                      << "module_tmp account.so\n"
                                      << "module_app menu.so\n";
    // Requests go to the server's UDP address, while the account keeps the SIP domain as its name.
    // With answermode=auto baresip picks up by itself, so a test that calls it has nothing to
    // trigger.
    std::ofstream(folder + "/accounts")
        << "<sip:" << user.name << "@" << server.domain << ">;auth_pass=" << user.password
        << ";outbound=\"sip:" << server.udpHost << ":" << server.port()
        << ";transport=udp\";mediaenc=dtls_srtp;medianat=ice;answermode=auto;regint=600\n";
    std::ofstream(folder + "/contacts");
}

}  // namespace

BaresipProcess::BaresipProcess(const KamailioPeer& server, const KamailioUser& user,
                               const std::string& folder, std::vector<std::string> commands)
    : logFile_(folder + "/baresip.log") {
    writeConfiguration(server, user, folder);
    std::vector<std::string> arguments = {
        "ip",   "netns", "exec", server.peerNetns, "baresip", "-f",
        folder, "-v",    "-t",   kLifetimeSeconds};
    // Each command needs a -e of its own: two commands add four arguments.
    for (const std::string& command : commands) {
        arguments.insert(arguments.end(), {"-e", command});
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The actions run in the order they are added, so stdout must be opened before it is copied to
    // stderr. Both then share one file position and do not overwrite each other's lines. O_TRUNC
    // drops the log of an earlier run.
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, logFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    // These pointers lead into the strings of `arguments`, which must not change until the process
    // is started. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // `ip netns exec` enters the namespace and becomes baresip: the pid is baresip's own.
    if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) {
        // With done_ set, a failed start looks like a process that has ended, so stop() never
        // reaches kill() with -1, which would signal every process it may.
        pid_ = -1;
        done_ = true;
    }
    posix_spawn_file_actions_destroy(&files);
}

BaresipProcess::~BaresipProcess() {
    stop();
}

bool BaresipProcess::exited() {
    if (done_) {
        return true;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while baresip runs and its pid once it has ended. That
    // collects the process, after which the pid may be given to another one, so done_ keeps it
    // from being used again.
    done_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
    return done_;
}

// Asks with SIGTERM, allows five seconds, then kills. A second call, such as the destructor's
// after an explicit stop(), returns at once.
void BaresipProcess::stop() {
    if (exited()) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!exited() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(kPollInterval);
    }
    if (!exited()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        done_ = true;
    }
}

// Counts lines, not occurrences: a line that holds the text twice adds 1.
std::size_t BaresipProcess::linesWith(const std::string& text) const {
    std::size_t count = 0;
    for (const std::string& line : logLines(logFile_)) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

bool BaresipProcess::waitForLine(const std::string& text, std::size_t count, int limitMs) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (true) {
        // Checked before the log is read, so what baresip wrote just before it ended is still
        // found in this last pass. In the other order, a line written between the two steps would
        // be missed.
        const bool gone = exited();
        if (linesWith(text) >= count) {
            return true;
        }
        if (gone || std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::optional<std::pair<int, int>> BaresipProcess::lastCallPackets() const {
    // At a call's end, with rtp_stats: "packets:   <sent>   <received>" under
    // "audio  Transmit:  Receive:".
    static const std::regex packets(R"(^packets:\s+(\d+)\s+(\d+))");
    std::optional<std::pair<int, int>> last;
    for (const std::string& line : logLines(logFile_)) {
        std::smatch found;
        if (std::regex_search(line, found, packets)) {
            // Later matches replace earlier ones, so the last call counts: "packets:   150   148"
            // gives 150 sent and 148 received. Without such a line the result stays empty.
            last = std::pair{std::stoi(found[1].str()), std::stoi(found[2].str())};
        }
    }
    return last;
}

std::string BaresipProcess::lastLines(int lines) const {
    std::deque<std::string> last;
    for (std::string& line : logLines(logFile_)) {
        last.push_back(std::move(line));
        // Keeps a sliding window: with a limit of 80, a log of 100 lines loses its first 20.
        if (static_cast<int>(last.size()) > lines) {
            last.pop_front();
        }
    }
    std::string text = "---- last lines of baresip's log (" + logFile_ + ") ----\n";
    for (const std::string& line : last) {
        text += "  " + line + '\n';
    }
    return text;
}

}  // namespace nembra::testing
