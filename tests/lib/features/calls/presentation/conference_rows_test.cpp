/*
 * Checks how the state of a three-way call turns into display text: a header title and subtitle
 * for the phase, and a list of rows with a name, a label, an icon and sometimes a participant to
 * remove. Before the merge the rows come from the two call legs held in the state; once connected
 * they come from the operation's participant list. The last test covers the contact filter on its
 * own, without any conference state.
 */
#include "lib/features/calls/presentation/conference_rows.h"

#include <gtest/gtest.h>

#include "lib/features/softphone/domain/contact.h"

namespace nembra {
namespace {

VoiceCall leg(const char* id, const char* name, const char* number) {
    return VoiceCall({.id = id,
                      .direction = VoiceCallDirection::outgoing,
                      .phase = VoiceCallPhase::active,
                      .number = number,
                      .name = name});
}

ThreeWayParticipant participant(const char* role, std::optional<QString> id,
                                std::optional<QString> name = std::nullopt,
                                std::optional<QString> number = std::nullopt) {
    return {role, std::move(id), std::move(name), std::move(number)};
}

// Idle, connected and ending are all given a duration, but connected alone shows it: idle ignores
// "1:00", and ending drops both the 3 and the "2:05".
TEST(ConferenceHeaderTable, TitlesAndSubtitlesPerPhase) {
    using W = ThreeWayPhase;
    EXPECT_EQ(conferenceHeader(W::idle, 0, "1:00"), (ConferenceHeader{"Call", ""}));
    EXPECT_EQ(conferenceHeader(W::preparing, 0, "").title, QStringLiteral("Adding a caller"));
    EXPECT_EQ(conferenceHeader(W::selecting, 0, "").subtitle,
              QStringLiteral("Your original caller is on hold."));
    EXPECT_EQ(conferenceHeader(W::dialing, 0, "").title,
              QStringLiteral("Calling added participant"));
    EXPECT_EQ(conferenceHeader(W::consulting, 0, "").title, QStringLiteral("Private consultation"));
    EXPECT_EQ(conferenceHeader(W::merging, 0, "").subtitle,
              QStringLiteral("Moving both callers into the conference…"));
    EXPECT_EQ(conferenceHeader(W::connected, 3, "2:05"),
              (ConferenceHeader{"Conference call", "3 participants · 2:05"}));
    EXPECT_EQ(conferenceHeader(W::ending, 3, "2:05"),
              (ConferenceHeader{"Ending conference", "Releasing calls…"}));
}

TEST(ConferenceRowsTable, BeforeTheMergeTheHeldCallerAndTheAddedCaller) {
    ConferenceState state{.phase = ThreeWayPhase::selecting};
    QList<ConferenceRow> rows = conferenceRows(state);
    ASSERT_EQ(rows.size(), 1);
    // With neither leg set there is still a row for the held caller, under a placeholder name, and
    // none for the added caller.
    EXPECT_EQ(rows.first(), (ConferenceRow{"Original caller", "", "On hold", "pause", false, {}}));
    state.original = leg("c1", "Ada", "201");
    state.consultation = leg("c2", "Bo", "301");
    // Both legs stay unchanged and active through the loop, so the second row's label has to come
    // from the conference phase.
    for (const auto& [phase, label] : {std::pair{ThreeWayPhase::dialing, "Calling…"},
                                       std::pair{ThreeWayPhase::merging, "Connecting…"},
                                       std::pair{ThreeWayPhase::consulting, "Private"}}) {
        state.phase = phase;
        rows = conferenceRows(state);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows.at(0).name, QStringLiteral("Ada"));
        EXPECT_EQ(rows.at(1), (ConferenceRow{"Bo", "301", label, "person", false, {}}));
    }
}

TEST(ConferenceRowsTable, AConnectedConferenceListsTheHostAndRemovableParticipants) {
    ThreeWayOperation operation;
    // The rows keep the order of this list. The last entry has neither id nor name, so it needs a
    // fallback name and has nothing to remove it by.
    operation.participants = {participant("host", "h"), participant("invited", "p2", "Bo B", "301"),
                              participant("transferred", "p1", "Ada A", "201"),
                              participant("invited", std::nullopt)};
    ConferenceState state{.phase = ThreeWayPhase::connected,
                          .original = leg("c1", "Ada", "201"),
                          .operation = operation,
                          .muted = true};
    QList<ConferenceRow> rows = conferenceRows(state);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0), (ConferenceRow{"You", "Conference host", "Muted", "mic_off", false, {}}));
    EXPECT_EQ(rows.at(1).name, QStringLiteral("Bo B"));
    EXPECT_EQ(rows.at(1).removes, operation.participants.at(1));
    // The participant is called "Ada A", but the name of the original leg wins. Bo has no
    // consultation leg in this state and keeps the participant's name.
    EXPECT_EQ(rows.at(2).name, QStringLiteral("Ada"));
    EXPECT_EQ(rows.at(3).name, QStringLiteral("Added caller"));
    EXPECT_EQ(rows.at(3).removes, std::nullopt);

    // While p2 is leaving, p1 stays connected yet offers no removal, even though it has an id.
    state.removingParticipant = QStringLiteral("p2");
    rows = conferenceRows(state);
    EXPECT_EQ(rows.at(1).label, QStringLiteral("Disconnecting…"));
    EXPECT_EQ(rows.at(2).label, QStringLiteral("Connected"));
    EXPECT_EQ(rows.at(2).removes, std::nullopt);
}

// Hidden contacts stay out even when they match, as Annex would for "ANN", and blank text keeps
// every visible contact. Punctuation is ignored on both sides of the number comparison, so "(20"
// is looked up as 20 and found in both "201" and "(201)".
TEST(ConferenceContacts, MatchNameIgnoringCaseAndExtensionByItsDigits) {
    const QList<Contact> contacts{
        Contact({.id = "1", .name = "Ann Lee", .extension = "201"}),
        Contact({.id = "2", .name = "Bo", .extension = "(201)"}),
        Contact({.id = "3", .name = "Annex", .extension = "9", .isHidden = true})};
    const auto ids = [&](const char* text) {
        QStringList found;
        for (const Contact& contact : conferenceContactMatches(contacts, text))
            found.append(contact.id());
        return found;
    };
    EXPECT_EQ(ids(" "), (QStringList{"1", "2"}));
    EXPECT_EQ(ids("ANN"), QStringList{"1"});
    EXPECT_EQ(ids("(20"), (QStringList{"1", "2"}));
    EXPECT_EQ(ids("201"), (QStringList{"1", "2"}));
}

}  // namespace
}  // namespace nembra
