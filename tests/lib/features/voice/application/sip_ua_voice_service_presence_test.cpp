/*
 * Checks how the voice service turns watched extensions into SIP subscriptions and incoming NOTIFY
 * requests into presence and voicemail changes. Registration gates the subscriptions and
 * credentials gate the dialog notifications, so the tests depend on when the phone is configured
 * and registered. Expiry runs on the harness's fake time.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/lib/features/voice/application/voice_service_harness.h"

namespace nembra::testing {
namespace {

using namespace std::chrono_literals;

class VoicePresenceTest : public ::testing::Test, public VoiceServiceHarness {
protected:
    // The state goes into the dialog-info body, while the expires value in subscriptionState sets
    // how long the presence lasts. The event carries an id parameter, so the service has to
    // recognise "dialog" without comparing the whole value.
    VoiceSipNotify dialogNotify(const std::string& extension, const std::string& state,
                                const std::string& subscriptionState = "active;expires=600") {
        return {.event = "dialog;id=1",
                .subscriptionState = subscriptionState,
                .body = "<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" entity=\"sip:" +
                        extension + "@acme.example\" version=\"1\" state=\"full\"><dialog " +
                        "id=\"d1\"><state>" + state + "</state></dialog></dialog-info>"};
    }
    const std::vector<std::string>& subscriptions() {
        return facades.records().back()->subscriptions;
    }
};

TEST_F(VoicePresenceTest, WatchesOnlyPlainExtensionsAndSubscribesOncePerRegistration) {
    // An accepted entry becomes the user part of a SIP URI, so blanks, "@", "<", ";", "?" and "%"
    // all rule an entry out. Of the ten, "101" and "*97" remain.
    service->watchPresence({u"101"_qs, u""_qs, u" 102"_qs, u"10 3"_qs, u"bob@acme"_qs, u"<104>"_qs,
                            u"105;transport=tcp"_qs, u"106?Subject=x"_qs, u"10%37"_qs, u"*97"_qs});
    await(service->configure(credentials()));
    EXPECT_TRUE(subscriptions().empty());  // not registered yet

    facade().reportRegistered();
    auto sent = subscriptions();
    // Sorted because the order of subscribing is not part of the rule.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"sip:*97@acme.example", "sip:101@acme.example"}));

    // Registered again: every watched extension once more, nothing in between.
    facade().emitNotify(dialogNotify("101", "confirmed"));
    EXPECT_EQ(service->contactPresence().value(u"101"_qs), Presence::busy);
    facade().emitRegistration(ortane::RegistrationStateEnum::UNREGISTERED);
    EXPECT_TRUE(service->contactPresence().isEmpty());
    facade().emitRegistration(ortane::RegistrationStateEnum::REGISTERED);
    // Two extensions times two registrations make four; the repeated REGISTERED below adds none.
    EXPECT_EQ(subscriptions().size(), 4u);
    facade().emitRegistration(ortane::RegistrationStateEnum::REGISTERED);
    EXPECT_EQ(subscriptions().size(), 4u);
}

TEST_F(VoicePresenceTest, RoutesNotificationsAndExpiresSilentExtensions) {
    service->watchPresence({u"101"_qs, u"102"_qs});
    // Without credentials a dialog NOTIFY is ignored.
    facade().emitNotify(dialogNotify("101", "confirmed"));
    EXPECT_TRUE(service->contactPresence().isEmpty());

    registerPhone();
    const int before = notifications;
    facade().emitNotify({.event = " Message-Summary ", .subscriptionState = {}, .body = {}});
    EXPECT_EQ(service->voicemailRevision(), 1);
    EXPECT_EQ(notifications, before + 1);

    facade().emitNotify(dialogNotify("101", "early"));
    // With expires=0 the entry has lapsed on arrival, yet it stays visible until the next tick
    // removes it.
    facade().emitNotify(dialogNotify("102", "terminated", "active;expires=0"));
    EXPECT_EQ(service->contactPresence().value(u"101"_qs), Presence::busy);
    EXPECT_EQ(service->contactPresence().value(u"102"_qs), Presence::available);
    facade().emitNotify({.event = "dialog", .subscriptionState = "active", .body = {}});
    // The voicemail notice and the two dialog states count one each; the empty body adds nothing.
    EXPECT_EQ(notifications, before + 3);

    // The 30 s tick forgets what lapsed.
    time.advance(30s);
    EXPECT_FALSE(service->contactPresence().contains(u"102"_qs));
    EXPECT_EQ(notifications, before + 4);
    // 101 was granted 600 s, and 30 s plus 600 s lies past that.
    time.advance(600s);
    EXPECT_TRUE(service->contactPresence().isEmpty());
}

}  // namespace
}  // namespace nembra::testing
