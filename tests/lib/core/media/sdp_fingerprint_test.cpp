/*
 * Runs two string functions over session descriptions: one rewrites the fingerprint attribute
 * lines to a given SHA-256 value, the other collects the SHA-256 values found there.
 */
#include "lib/core/media/sdp_fingerprint.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

TEST(SdpFingerprint, EveryFingerprintLineNamesTheGivenOneAndNothingElseChanges) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // The second row shows the hash name replaced with the value ("sha-1 99" becomes "sha-256
    // AB:CD"), while bare LF endings and the missing last line end stay as they were.
    const Case cases[] = {
        {"media level, CRLF",
         "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=fingerprint:sha-256 00:11\r\na=mid:0\r\n",
         "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=fingerprint:sha-256 AB:CD\r\na=mid:0\r\n"},
        {"session and media level, another hash, bare LF, no end at the last line",
         "v=0\na=fingerprint:sha-1 99\nm=audio 9 RTP/AVP 0\na=fingerprint:sha-256 00",
         "v=0\na=fingerprint:sha-256 AB:CD\nm=audio 9 RTP/AVP 0\na=fingerprint:sha-256 AB:CD"},
        {"none", "v=0\r\nm=audio 9 RTP/AVP 0\r\na=x-fingerprint:1\r\n",
         "v=0\r\nm=audio 9 RTP/AVP 0\r\na=x-fingerprint:1\r\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withFingerprint(c.text, "AB:CD"), c.expected);
    }
}

TEST(SdpFingerprint, ReadsTheSha256FingerprintsAtEveryLevel) {
    // The hash name matches in either letter case, the sha-1 value is skipped, and the values keep
    // their order and their own letter case.
    EXPECT_EQ(sha256Fingerprints("v=0\r\na=fingerprint:SHA-256 AA:BB\r\nm=audio 9 RTP/AVP 0\r\n"
                                 "a=fingerprint:sha-1 CC\r\na=fingerprint:sha-256 dd:ee\r\n"),
              (std::vector<std::string>{"AA:BB", "dd:ee"}));
    // A hash name with no value after it gives no entry, not an empty string.
    EXPECT_TRUE(sha256Fingerprints("v=0\r\na=fingerprint:sha-256 \r\n").empty());
}

}  // namespace
}  // namespace nembra
