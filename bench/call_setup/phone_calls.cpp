/*
 * Starts and stops a local Kamailio through a shell helper, builds the phones' command lines and
 * turns a phone's events into call times. RunningServer ties the helper's start and stop to the
 * lifetime of an object and reads the address the helper left in the run folder. That address
 * feeds phoneArguments, and once a call has ended, callFigures subtracts the caller's event times,
 * which median condenses into text.
 */
#include "call_setup/phone_calls.h"

#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

namespace nembra::bench {

bool runPeer(const std::string& action, const std::string& runDir) {
    // The quotes keep paths with spaces whole. The log lies beside the run folder, not in it.
    const std::string command = std::string("'") + KAMAILIO_PEER + "' " + action + " '" + runDir +
                                "' >'" + runDir + ".helper.log' 2>&1";
    return std::system(command.c_str()) == 0;
}

std::map<std::string, std::string> keyValueFile(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        // Only the first equals sign splits the line, so "A=b=c" stores "b=c" under A. A repeated
        // key keeps its last value.
        if (const auto equals = line.find('='); equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

std::optional<Server> loadServer(const std::string& runDir) {
    // Indexing inserts an empty string for a missing key, so the check below treats missing and
    // blank values alike.
    auto values = keyValueFile(runDir + "/peer.env");
    Server server{values["NEMBRA_KAMAILIO_WSS_URL"], values["NEMBRA_KAMAILIO_CA_FILE"],
                  values["NEMBRA_KAMAILIO_DOMAIN"]};
    if (server.wssUrl.empty() || server.caFile.empty() || server.domain.empty()) {
        return std::nullopt;
    }
    return server;
}

RunningServer::RunningServer(std::string runDir) : runDir_(std::move(runDir)) {
    // A server left by an earlier run is stopped first; the result is ignored, as there may be
    // none.
    runPeer("stop", runDir_);
    if (!runPeer("start", runDir_)) {
        std::cerr << "Kamailio did not start; see " << runDir_ << ".helper.log\n";
        return;
    }
    server_ = loadServer(runDir_);
    if (!server_) {
        std::cerr << runDir_ << "/peer.env lacks the server's address\n";
    }
}

RunningServer::~RunningServer() {
    runPeer("stop", runDir_);
}

std::vector<std::string> phoneArguments(const Server& server, const Account& account,
                                        const std::string& folder, std::vector<std::string> extra) {
    const std::string passwordFile = folder + "/" + account.user + ".password";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // phone starts.
    std::ofstream(passwordFile) << account.password << "\n";
    std::vector<std::string> arguments = {
        "--ws",       server.wssUrl, "--user",      account.user, "--password-file",
        passwordFile, "--realm",     server.domain, "--ca",       server.caFile};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

std::optional<int> firstEventAt(nembra::testing::SipPhoneProcess& phone, const std::string& kind) {
    for (const QJsonObject& event : phone.events(kind)) {
        if (kind != "media" || event.value("first_audio").toBool()) {
            return nembra::testing::eventNumber(event, "elapsed_ms");
        }
    }
    return std::nullopt;
}

CallFigures callFigures(nembra::testing::SipPhoneProcess& caller, int callAfterMs) {
    CallFigures figures;
    auto registered = firstEventAt(caller, "registered");
    // Registered at 400 ms with a delay of 1000, the phone dials at 1400; confirmed at 1450 then
    // counts as 50 ms.
    if (registered) {
        *registered += callAfterMs;
    }
    const auto confirmed = firstEventAt(caller, "confirmed");
    const auto audio = firstEventAt(caller, "media");
    if (registered && confirmed) {
        figures.confirmedMs = *confirmed - *registered;
    }
    if (registered && audio) {
        figures.firstAudioMs = *audio - *registered;
    }
    if (confirmed && audio) {
        figures.confirmedToAudioMs = *audio - *confirmed;
    }
    return figures;
}

std::string median(std::vector<int> values) {
    if (values.empty()) {
        return "n/a";
    }
    std::sort(values.begin(), values.end());
    // For an even count this is the upper middle: 10 and 20 average to 15.0.
    const std::size_t middle = values.size() / 2;
    const double value =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms (min %d, max %d, n=%zu)", value, values.front(),
                  values.back(), values.size());
    return text;
}

}  // namespace nembra::bench
