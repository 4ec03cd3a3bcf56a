/*
 * Checks which credential fields decide whether two sets match. Each row pairs the base set with a
 * variant and states the expected answer, so a change of display name or address still matches,
 * while a change of password, user name, device or realm does not.
 */
#include "lib/features/voice/domain/voice_credentials.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

TEST(VoiceCredentialsTest, MatchesComparesOnlyWhatRegistrationUses) {
    const VoiceCredentials::Fields base{.deviceId = u"d1"_qs,
                                        .username = u"user_1"_qs,
                                        .password = u"secret"_qs,
                                        .realm = u"acme.sip.example"_qs,
                                        .webSocketUrl = u"wss://sip.example:5065"_qs,
                                        .displayName = u"Ada"_qs};
    // Edits a fresh copy of base, so a row differs from it in exactly one field and a wrong result
    // points at that field.
    const auto changed = [&](auto change) {
        VoiceCredentials::Fields fields = base;
        change(fields);
        return VoiceCredentials(fields);
    };
    // The password row changes only a capital letter, which makes the comparison case-sensitive.
    const struct {
        const char* what;
        VoiceCredentials other;
        bool matches;
    } cases[] = {
        {"same", VoiceCredentials(base), true},
        {"display name", changed([](auto& f) { f.displayName = u"Ada L"_qs; }), true},
        {"address", changed([](auto& f) { f.webSocketUrl = u"wss://other:5065"_qs; }), true},
        {"password", changed([](auto& f) { f.password = u"Secret"_qs; }), false},
        {"user name", changed([](auto& f) { f.username = u"user_2"_qs; }), false},
        {"device", changed([](auto& f) { f.deviceId = u"d2"_qs; }), false},
        {"realm", changed([](auto& f) { f.realm = u"other.example"_qs; }), false},
    };
    for (const auto& c : cases) {
        // Asked in both directions, because a match must not depend on which side is the current
        // set.
        EXPECT_EQ(VoiceCredentials(base).matches(c.other), c.matches) << c.what;
        EXPECT_EQ(c.other.matches(VoiceCredentials(base)), c.matches) << c.what;
    }
}

}  // namespace
}  // namespace nembra
