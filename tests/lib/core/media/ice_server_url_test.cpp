#include "lib/core/media/ice_server_url.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

TEST(IceServerUrl, ConvertsToWebRtcBinForm) {
    const ortane::IceServer turn{{}, "alice@example.com", "p@ss:w/rd"};
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"stun:stun.l.google.com:19302", "stun://stun.l.google.com:19302"},
        {"stun://stun.example.com:3478?transport=udp", "stun://stun.example.com:3478"},
        {"turn:turn.example.com:3478?transport=udp",
         "turn://alice%40example.com:p%40ss%3Aw%2Frd@turn.example.com:3478?transport=udp"},
        {"turns:turn.example.com:443",
         "turns://alice%40example.com:p%40ss%3Aw%2Frd@turn.example.com:443"},
        {"http://example.com", ""},
        {"stun:", ""},
        {"nonsense", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webrtcBinIceUrl(c.url, turn), c.expected) << c.url;
    }
}

}  // namespace
}  // namespace nembra
