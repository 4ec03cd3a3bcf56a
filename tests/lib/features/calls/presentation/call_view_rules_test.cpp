/*
 * Pins down the plain rules behind the call screens: status labels, keypad mode and sizes, button
 * captions, digit key handling and transfer contact matching. Each test passes values straight to
 * the functions and compares what comes back, so nothing here loads QML or waits for events.
 * Larger rule sets are tables of rows walked by one loop, mostly with the row's text or name
 * streamed into the failure message. Rows that set several inputs at once show which input wins.
 */
#include <gtest/gtest.h>

#include "lib/features/calls/presentation/call_status_label.h"
#include "lib/features/calls/presentation/dial_pad_rules.h"
#include "lib/features/calls/presentation/dtmf_input.h"
#include "lib/features/calls/presentation/telephone_keys.h"
#include "lib/features/calls/presentation/transfer_contacts.h"
#include "lib/features/softphone/domain/contact.h"

namespace nembra {
namespace {

using TP = VoiceTransferPhase;
using Leg = VoiceTransferLeg;

// With the conference idle, the transfer phase picks the words and the colour, and the last field
// shows either the target's name or the call clock. Several rows set a target where the clock must
// still win: idle, a connected consult and a failed transfer all show 01:02, not Sam.
TEST(ActiveCallStatus, FollowsTheTransferPhaseWithoutAConference) {
    struct Row {
        TP phase;
        // While the consult is connected, an unset leg reads the same as Leg::consult;
        // Leg::primary gives WITH CALLER.
        std::optional<Leg> leg;
        bool held;
        // Without a target, holdingPrimary falls back to the clock, so the label still has a
        // detail to show.
        std::optional<QString> target;
        CallStatusLabel expected;
    };
    const QString clock = QStringLiteral("01:02");
    const QString sam = QStringLiteral("Sam");
    const Row rows[] = {
        {TP::idle, {}, false, sam, {"IN CALL", "greenInk", clock}},
        {TP::idle, {}, true, {}, {"ON HOLD", "greenInk", clock}},
        {TP::holdingPrimary, {}, false, sam, {"HOLDING CALLER", "yellowInk", sam}},
        {TP::holdingPrimary, {}, false, {}, {"HOLDING CALLER", "yellowInk", clock}},
        {TP::dialingConsult, {}, false, sam, {"CALLING CONSULT", "primaryInk", sam}},
        {TP::consultRinging, {}, false, sam, {"CONSULT RINGING", "yellowInk", sam}},
        {TP::consultConnected, Leg::primary, false, sam, {"WITH CALLER", "greenInk", clock}},
        {TP::consultConnected, Leg::consult, false, sam, {"WITH CONSULT", "greenInk", clock}},
        {TP::consultConnected, {}, false, sam, {"WITH CONSULT", "greenInk", clock}},
        {TP::completing, {}, false, sam, {"TRANSFERRING", "primaryInk", sam}},
        {TP::failed, {}, false, sam, {"TRANSFER ISSUE", "coralInk", clock}},
    };
    for (const Row& row : rows) {
        // The conference phase stays idle in every row, because a running conference takes the
        // label over from the transfer, as the next test shows.
        const ActiveCallState state{.isHeld = row.held,
                                    .elapsedLabel = clock,
                                    .transferPhase = row.phase,
                                    .activeTransferLeg = row.leg,
                                    .transferringTo = row.target,
                                    .conferencePhase = ThreeWayPhase::idle};
        EXPECT_EQ(activeCallStatus(state), row.expected) << row.expected.text.toStdString();
    }
}

// Every row also carries a completing transfer to Sam. If the transfer phase were consulted first,
// the label would read TRANSFERRING with Sam beside it instead of the conference text with the
// clock.
TEST(ActiveCallStatus, FollowsTheThreeWayPhaseDuringAConference) {
    using W = ThreeWayPhase;
    struct Row {
        W phase;
        // Set in one row only: on a connected conference it turns IN CONFERENCE into ON HOLD,
        // while the colour stays greenInk.
        bool held;
        const char* text;
        const char* color;
    };
    const Row rows[] = {
        {W::connected, false, "IN CONFERENCE", "greenInk"},
        {W::connected, true, "ON HOLD", "greenInk"},
        {W::consulting, false, "PRIVATE CALL", "primaryInk"},
        {W::dialing, false, "CALLING", "primaryInk"},
        {W::merging, false, "CONNECTING", "primaryInk"},
        {W::ending, false, "ENDING", "primaryInk"},
        {W::preparing, false, "CALLER HELD", "primaryInk"},
        {W::selecting, false, "CALLER HELD", "primaryInk"},
    };
    for (const Row& row : rows) {
        const ActiveCallState state{.isHeld = row.held,
                                    .elapsedLabel = QStringLiteral("00:09"),
                                    .transferPhase = TP::completing,
                                    .transferringTo = QStringLiteral("Sam"),
                                    .conferencePhase = row.phase};
        EXPECT_EQ(activeCallStatus(state),
                  (CallStatusLabel{row.text, row.color, QStringLiteral("00:09")}))
            << row.text;
    }
}

// The two flags at the end matter once the transfer phase is idle. The first line sets both
// together with a failed phase, and the transfer text still wins.
TEST(BackgroundCallStatus, TransferPhaseFirstThenTheCall) {
    EXPECT_EQ(backgroundCallStatus(TP::failed, {}, true, true), QStringLiteral("TRANSFER ISSUE"));
    EXPECT_EQ(backgroundCallStatus(TP::completing, {}, false, false),
              QStringLiteral("TRANSFERRING"));
    EXPECT_EQ(backgroundCallStatus(TP::consultConnected, Leg::primary, false, false),
              QStringLiteral("WITH CALLER"));
    EXPECT_EQ(backgroundCallStatus(TP::consultConnected, {}, false, false),
              QStringLiteral("WITH CONSULT"));
    EXPECT_EQ(backgroundCallStatus(TP::consultRinging, {}, false, true),
              QStringLiteral("CONSULT RINGING"));
    EXPECT_EQ(backgroundCallStatus(TP::dialingConsult, {}, false, true),
              QStringLiteral("CALLING CONSULT"));
    EXPECT_EQ(backgroundCallStatus(TP::holdingPrimary, {}, false, false),
              QStringLiteral("HOLDING CALLER"));
    // The first flag means the call is still being placed and the second that it is held, as these
    // three idle cases show one by one.
    EXPECT_EQ(backgroundCallStatus(TP::idle, {}, true, false), QStringLiteral("CALLING…"));
    EXPECT_EQ(backgroundCallStatus(TP::idle, {}, false, true), QStringLiteral("ON HOLD"));
    EXPECT_EQ(backgroundCallStatus(TP::idle, {}, false, false), QStringLiteral("CONNECTED"));
}

// A missing session and an incoming call both leave the pad in idle mode, so a ringing call does
// not by itself turn the keys into tone keys.
TEST(DialPadRules, ModeAndKeysFollowTheSession) {
    EXPECT_EQ(dialPadMode(std::nullopt), DialPadMode::idle);
    EXPECT_EQ(dialPadMode(CallPhase::incoming), DialPadMode::idle);
    EXPECT_EQ(dialPadMode(CallPhase::dialing), DialPadMode::dialing);
    EXPECT_EQ(dialPadMode(CallPhase::active), DialPadMode::active);
    // In active mode the second argument decides while the third stays true. Idle keys work with
    // both flags false and stop with both true, and dialing mode has no working keys even with
    // both true.
    EXPECT_TRUE(dialPadKeysEnabled(DialPadMode::active, true, true));
    EXPECT_FALSE(dialPadKeysEnabled(DialPadMode::active, false, true));
    EXPECT_TRUE(dialPadKeysEnabled(DialPadMode::idle, false, false));
    EXPECT_FALSE(dialPadKeysEnabled(DialPadMode::idle, true, true));
    EXPECT_FALSE(dialPadKeysEnabled(DialPadMode::dialing, true, true));
    // An active call names the key by what a press does and drops the letters. In idle mode the
    // letters follow the digit, and a key without letters gets no trailing space.
    EXPECT_EQ(dialKeyAccessibleName(DialPadMode::active, "5", "JKL"), QStringLiteral("Send 5"));
    EXPECT_EQ(dialKeyAccessibleName(DialPadMode::idle, "5", "JKL"), QStringLiteral("5 JKL"));
    EXPECT_EQ(dialKeyAccessibleName(DialPadMode::idle, "#", ""), QStringLiteral("#"));
}

// The limit itself belongs to the regular size: 799 is compact, 800 is not.
TEST(DialPadRules, WindowsBelow800HighAreCompact) {
    const DialPadMetrics compact = dialPadMetrics(799);
    EXPECT_TRUE(compact.compact);
    EXPECT_EQ(compact.keyDiameter, 56);
    EXPECT_EQ(compact.rowGap, 10);
    EXPECT_EQ(compact.transferOverlayTop, 104);
    // Three keys of 56 take 168, which leaves 28 for the space between the columns.
    EXPECT_EQ(compact.keypadWidth(), 196);
    const DialPadMetrics regular = dialPadMetrics(800);
    EXPECT_FALSE(regular.compact);
    EXPECT_EQ(regular.keyDiameter, 67);
    EXPECT_EQ(regular.gapAboveKeys, 18);
    // The gap under the keys depends on the mode as well as on the height, so it is a function of
    // the mode and not a fixed metric.
    EXPECT_EQ(regular.gapBelowKeys(DialPadMode::idle), 14);
    EXPECT_EQ(regular.gapBelowKeys(DialPadMode::active), 2);
}

// The button is enabled only in the row with a destination and permission to start, and each
// disabled row has its own reason.
TEST(IdleCallButton, TooltipSaysWhyCallingIsNotPossible) {
    struct Row {
        IdleCallState state;
        bool enabled;
        const char* tooltip;
    };
    // The last row leaves canStartCall unset just as the row before it does, yet the ringing
    // reason is given. Ringing is therefore weighed before registration.
    const Row rows[] = {
        {{.destination = "201", .canStartCall = true}, true, "Call 201"},
        {{.destination = "", .canStartCall = true}, false, "Enter a number"},
        {{.destination = "201"}, false, "Waiting for softphone registration"},
        {{.destination = "201", .ringing = true}, false, "A call is ringing"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(idleCallEnabled(row.state), row.enabled) << row.tooltip;
        EXPECT_EQ(idleCallTooltip(row.state), QString::fromUtf8(row.tooltip));
    }
}

// The first argument is the present hold state, the second a change under way. The pending text
// names the direction of the change: a held call that is changing is Resuming….
TEST(HoldLabel, NamesThePendingStep) {
    EXPECT_EQ(holdLabel(false, false), QStringLiteral("Hold"));
    EXPECT_EQ(holdLabel(true, false), QStringLiteral("Resume"));
    EXPECT_EQ(holdLabel(false, true), QStringLiteral("Holding…"));
    EXPECT_EQ(holdLabel(true, true), QStringLiteral("Resuming…"));
}

// The order is that of the pad read row by row, so 0 comes after the star and not first.
TEST(TelephoneKeys, TwelveKeysInPadOrder) {
    QString values;
    for (const TelephoneKey& key : telephoneKeys())
        values += key.value;
    EXPECT_EQ(values, QStringLiteral("123456789*0#"));
    // Positions count from zero: 10 is the 0 key and 6 is the 7 key.
    EXPECT_EQ(telephoneKeys().at(10).letters, QStringLiteral("+"));
    EXPECT_EQ(telephoneKeys().at(6).letters, QStringLiteral("PQRS"));
}

// A decision has two parts: whether the key is taken, and the digit to send. Repeats, releases and
// keys pressed before the call can take tones are taken with an empty digit, so they send nothing
// and do not travel on. Modified keys, letters and texts that are not one character are not taken.
TEST(DtmfKeys, TakeOnlyPlainDialKeysAndSendOnFirstPress) {
    struct Row {
        const char* name;
        DtmfKeyEvent event;
        bool can;
        DtmfKeyDecision expected;
    };
    const Row rows[] = {
        {"digit", {.text = "5"}, true, {true, "5"}},
        {"hash", {.text = "#"}, true, {true, "#"}},
        {"repeat", {.text = "5", .autoRepeat = true}, true, {true, ""}},
        {"release", {.text = "5", .release = true}, true, {true, ""}},
        {"notConnected", {.text = "5"}, false, {true, ""}},
        {"modifier", {.text = "5", .modifierHeld = true}, true, {}},
        {"letter", {.text = "a"}, true, {}},
        {"noCharacter", {.text = ""}, true, {}},
        {"twoCharacters", {.text = "12"}, true, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(dtmfKeyDecision(row.event, row.can), row.expected) << row.name;
}

// Digits already sent stay on the line even when no more can be sent. The hint appears only for an
// empty history, and its wording depends on whether keys can be sent now.
TEST(DtmfHistory, LabelsTheLegAndHintsWithoutDigits) {
    EXPECT_EQ(dtmfLegLabel(std::nullopt), QStringLiteral("Call digits"));
    EXPECT_EQ(dtmfLegLabel(Leg::primary), QStringLiteral("Caller digits"));
    EXPECT_EQ(dtmfLegLabel(Leg::consult), QStringLiteral("Consult digits"));
    EXPECT_EQ(dtmfDigitLine("12#", false), QStringLiteral("12#"));
    EXPECT_EQ(dtmfDigitLine("", true), QStringLiteral("Click and type 0–9, * or #"));
    EXPECT_EQ(dtmfDigitLine("", false), QStringLiteral("Wait for the call to connect"));
}

// Text is matched without regard to case, numbers by their digits alone. Hidden contacts are left
// out, and the result keeps the list's order: Zoe stays ahead of Amy.
TEST(TransferContacts, MatchByTextOrByDigitsInTheGivenOrder) {
    const auto person = [](const char* id, const char* name, const char* initials,
                           const char* extension, bool hidden = false) {
        return Contact({.id = id,
                        .name = name,
                        .extension = extension,
                        .initials = initials,
                        .isHidden = hidden});
    };
    // The hidden contact would match both "AM" and "201", so its absence from those results is due
    // to the flag alone.
    const QList<Contact> contacts{
        person("1", "Zoe Ames", "ZA", "(201) 55"), person("2", "Amy Lo", "AL", "3201"),
        person("3", "Hidden Am", "HA", "201", true), person("4", "Bo", "BO", "7")};
    const auto idsFor = [&](const char* text) {
        QStringList ids;
        for (const Contact& contact : transferContactMatches(contacts, text))
            ids.append(contact.id());
        return ids;
    };
    // A blank query lists every contact that is not hidden.
    EXPECT_EQ(idsFor("  "), (QStringList{"1", "2", "4"}));
    EXPECT_EQ(idsFor("AM"), (QStringList{"1", "2"}));
    // The digits may stand anywhere: 201 begins 20155 and ends 3201.
    EXPECT_EQ(idsFor("201"), (QStringList{"1", "2"}));
    EXPECT_EQ(idsFor("20-1"), (QStringList{"1", "2"}));
    // Reduced to digits the query is 215, which occurs in neither 20155 nor 3201, so spacing
    // cannot join digits that are apart in the number.
    EXPECT_EQ(idsFor("2 15"), (QStringList{}));
}

// An empty list keeps the height of one row. Four rows take 4 × 41 = 164; five would take 205 and
// are held at 176.
TEST(TransferContacts, ListHeightIs41PerRowUpTo176) {
    EXPECT_EQ(transferListHeight(0), 41);
    EXPECT_EQ(transferListHeight(1), 41);
    EXPECT_EQ(transferListHeight(4), 164);
    EXPECT_EQ(transferListHeight(5), 176);
    EXPECT_EQ(transferListHeight(40), 176);
}

}  // namespace
}  // namespace nembra
