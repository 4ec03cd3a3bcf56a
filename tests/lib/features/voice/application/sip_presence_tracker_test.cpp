/*
 * Feeds dialog-info XML documents to SipPresenceTracker and checks the presence it keeps per
 * extension. Small helpers build the XML, and the fixture passes it on with a fixed time, realm
 * and set of watched extensions. The tests cover merging by version, dropping an extension whose
 * version sequence breaks, ignoring unacceptable documents, and expiry. The tracker keeps state
 * between documents, so loops that need a fresh start clear it first.
 */
#include "lib/features/voice/application/sip_presence_tracker.h"

#include <gtest/gtest.h>

#include "support/qt_test_application.h"

namespace nembra {
namespace {

// The host of an entity must match this realm. Letter case does not matter there, as the
// ACME.example document below shows.
const QString kRealm = u"acme.example"_qs;
// A fixed reception time makes the expiry limits exact to the second.
const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);

// A null entity or version leaves the attribute out, while an empty but non-null string would
// still write it. Nothing is escaped, so callers can place broken entities or raw dialog markup in
// the document.
QString document(const QString& entity, const QString& version, const QString& state,
                 const QString& dialogs = {}) {
    return uR"(<?xml version="1.0"?><dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" )"_qs +
           (entity.isNull() ? QString() : u"entity=\""_qs + entity + u"\" "_qs) +
           (version.isNull() ? QString() : u"version=\""_qs + version + u"\" "_qs) +
           u"state=\""_qs + state + u"\">"_qs + dialogs + u"</dialog-info>"_qs;
}

QString dialog(const QString& id, const QString& state) {
    return u"<dialog id=\""_qs + id + u"\" direction=\"initiator\"><state>"_qs + state +
           u"</state></dialog>"_qs;
}

class SipPresenceTrackerTest : public ::testing::Test {
protected:
    // Returns the tracker's own answer: true when the document was acted on, even if that removed
    // the extension, and false when it was ignored.
    bool accept(const QString& body, const QString& subscriptionState = u"active"_qs) {
        return tracker.accept(body, kNow, kRealm, subscriptionState, watched);
    }
    // Gives nullopt for an extension without an entry, which keeps "nothing known" apart from a
    // known Presence value.
    std::optional<Presence> presenceOf(const QString& extension) const {
        const auto states = tracker.states();
        if (!states.contains(extension)) {
            return std::nullopt;
        }
        return states.value(extension);
    }

    SipPresenceTracker tracker;
    // *97 is here for the escaped user part: the document writes it as %2A97.
    QSet<QString> watched{u"101"_qs, u"*97"_qs};
};

// Busy means at least one dialog has not terminated. Version 1 starts d1, version 2 adds d2 and
// ends d1, so d2 alone keeps the extension busy until version 3 ends it.
TEST_F(SipPresenceTrackerTest, MergesFullAndPartialDocumentsInVersionOrder) {
    EXPECT_TRUE(accept(document(u"sip:101@acme.example"_qs, u"0"_qs, u"full"_qs)));
    EXPECT_EQ(presenceOf(u"101"_qs), Presence::available);

    // A full document replaces what was stored. The spaces around "confirmed" must not hide the
    // state.
    EXPECT_TRUE(accept(document(u"sip:101@ACME.example"_qs, u"1"_qs, u"full"_qs,
                                dialog(u"d1"_qs, u" confirmed "_qs))));
    EXPECT_EQ(presenceOf(u"101"_qs), Presence::busy);

    EXPECT_TRUE(
        accept(document(u"sip:101@acme.example"_qs, u"2"_qs, u"partial"_qs,
                        dialog(u"d2"_qs, u"early"_qs) + dialog(u"d1"_qs, u"terminated"_qs))));
    EXPECT_EQ(presenceOf(u"101"_qs), Presence::busy);

    EXPECT_TRUE(accept(document(u"sip:101@acme.example"_qs, u"3"_qs, u"partial"_qs,
                                dialog(u"d2"_qs, u"terminated"_qs))));
    EXPECT_EQ(presenceOf(u"101"_qs), Presence::available);
}

// A partial document only makes sense on top of the version right before it. After a stored 4 that
// is 5, so 6, 4 and 3 each make the stored dialogs unreliable and the entry is dropped.
TEST_F(SipPresenceTrackerTest, ABrokenVersionSequenceForgetsTheExtension) {
    const struct {
        const char16_t* version;
        const char16_t* state;
    } broken[] = {
        {u"6", u"partial"},  // skips one
        {u"4", u"partial"},  // repeats the stored version
        {u"3", u"partial"},  // goes back
    };
    for (const auto& c : broken) {
        tracker.clear();
        ASSERT_TRUE(accept(document(u"sip:101@acme.example"_qs, u"4"_qs, u"full"_qs,
                                    dialog(u"d1"_qs, u"confirmed"_qs))));
        // Still true: the document was acted on by forgetting the extension.
        EXPECT_TRUE(accept(document(u"sip:101@acme.example"_qs, QString::fromUtf16(c.version),
                                    QString::fromUtf16(c.state))));
        EXPECT_EQ(presenceOf(u"101"_qs), std::nullopt);
    }
    // A partial document for an extension with nothing stored.
    EXPECT_TRUE(accept(document(u"sip:101@acme.example"_qs, u"1"_qs, u"partial"_qs)));
    EXPECT_EQ(presenceOf(u"101"_qs), std::nullopt);
}

TEST_F(SipPresenceTrackerTest, IgnoresDocumentsItMustNotTrust) {
    // A valid document that the length checks below pad with trailing spaces, which are allowed
    // after the root element. Padding by the limit minus its size plus 1 gives exactly one
    // character too many.
    const QString big = document(u"sip:101@acme.example"_qs, u"1"_qs, u"full"_qs);
    const struct {
        const char* what;
        // For the DTD row, section cuts off the helper's own XML declaration so that the DOCTYPE
        // can stand between a single declaration and the root element.
        QString body;
    } ignored[] = {
        {"not watched", document(u"sip:102@acme.example"_qs, u"1"_qs, u"full"_qs)},
        {"other domain", document(u"sip:101@other.example"_qs, u"1"_qs, u"full"_qs)},
        {"upper-case scheme", document(u"SIP:101@acme.example"_qs, u"1"_qs, u"full"_qs)},
        {"no entity", document(QString(), u"1"_qs, u"full"_qs)},
        {"no version", document(u"sip:101@acme.example"_qs, QString(), u"full"_qs)},
        {"version not a number", document(u"sip:101@acme.example"_qs, u"v2"_qs, u"full"_qs)},
        {"other root", u"<presence entity=\"sip:101@acme.example\" version=\"1\"/>"_qs},
        {"malformed", u"<dialog-info entity=\"sip:101@acme.example\" version=\"1\">"_qs},
        {"not XML", u"busy"_qs},
        {"bad escape", document(u"sip:10%G1@acme.example"_qs, u"1"_qs, u"full"_qs)},
        {"escape of no UTF-8", document(u"sip:%FF@acme.example"_qs, u"1"_qs, u"full"_qs)},
        {"DTD", u"<?xml version=\"1.0\"?><!DOCTYPE dialog-info [<!ENTITY x \"101\">]>"_qs +
                    document(u"sip:101@acme.example"_qs, u"1"_qs, u"full"_qs).section(u"?>"_qs, 1)},
        {"undeclared entity", document(u"sip:&x;@acme.example"_qs, u"1"_qs, u"full"_qs)},
        {"too long", big + QString(SipPresenceTracker::kMaxBodyLength - big.size() + 1, u' ')},
    };
    for (const auto& c : ignored) {
        EXPECT_FALSE(accept(c.body)) << c.what;
    }
    // An ignored document must leave no entry behind, not merely return false.
    EXPECT_TRUE(tracker.states().isEmpty());

    // The limit itself is accepted, and an escaped user part is decoded before the check.
    EXPECT_TRUE(accept(big + QString(SipPresenceTracker::kMaxBodyLength - big.size(), u' ')));
    EXPECT_TRUE(accept(document(u"sip:%2A97@acme.example"_qs, u"1"_qs, u"full"_qs)));
    EXPECT_EQ(presenceOf(u"*97"_qs), Presence::available);
}

// Without an expires parameter an entry lasts 900 seconds. A given value is used up to a cap of
// 3600, so 7200 becomes 3600, and 0 expires at the moment of reception. The parameter name is
// matched in any letter case and after a space.
TEST_F(SipPresenceTrackerTest, SubscriptionStateDecidesExpiryAndEnd) {
    const struct {
        const char16_t* subscriptionState;
        int expectedSeconds;
    } cases[] = {
        {u"active", 900},
        {u"active;expires=120", 120},
        {u"active; EXPIRES=7200", 3600},
        {u"pending;expires=0", 0},
    };
    for (const auto& c : cases) {
        tracker.clear();
        ASSERT_TRUE(accept(document(u"sip:101@acme.example"_qs, u"1"_qs, u"full"_qs),
                           QString::fromUtf16(c.subscriptionState)));
        EXPECT_FALSE(tracker.expire(kNow.addSecs(c.expectedSeconds - 1)) && c.expectedSeconds > 0);
        // The limit itself counts as expired: with expires=120 the entry survives second 119 and
        // goes at second 120.
        EXPECT_TRUE(tracker.expire(kNow.addSecs(c.expectedSeconds)));
        EXPECT_TRUE(tracker.states().isEmpty());
    }

    ASSERT_TRUE(accept(document(u"sip:101@acme.example"_qs, u"1"_qs, u"full"_qs)));
    // A terminated subscription wins over the body: the confirmed dialog would mean busy, but the
    // extension is forgotten. The state is read without regard to letter case or the reason after
    // it.
    EXPECT_TRUE(accept(document(u"sip:101@acme.example"_qs, u"9"_qs, u"full"_qs,
                                dialog(u"d1"_qs, u"confirmed"_qs)),
                       u"Terminated;reason=timeout"_qs));
    EXPECT_EQ(presenceOf(u"101"_qs), std::nullopt);
    // False because nothing is left to expire, even a day later.
    EXPECT_FALSE(tracker.expire(kNow.addDays(1)));
}

}  // namespace
}  // namespace nembra
