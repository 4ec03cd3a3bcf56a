#pragma once

#include <string>
#include <thread>
#include <vector>

namespace nembra {

// Loads, off the caller's thread, what the first call would otherwise wait for: the plugins of
// the given element factories, and, with "dtlssrtpdec" among them, the DTLS certificate that
// GStreamer makes once per process (a new RSA key, a few hundred milliseconds on this kind of
// machine). Each element is made and dropped at once. The destructor waits for the thread.
class MediaWarmUp {
public:
    explicit MediaWarmUp(std::vector<std::string> factories);
    ~MediaWarmUp();

    MediaWarmUp(const MediaWarmUp&) = delete;
    MediaWarmUp& operator=(const MediaWarmUp&) = delete;

private:
    std::thread thread_;
};

}  // namespace nembra
