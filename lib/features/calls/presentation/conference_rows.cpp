/*
 * Builds the heading and the participant rows of a conference from values passed in, keeping no
 * state. The phase selects the heading and also the form of the list: a connected conference is
 * listed from its operation, any other phase from the two calls. Missing names and numbers are
 * filled from a list of candidates in order of preference.
 */
#include "lib/features/calls/presentation/conference_rows.h"

#include "lib/features/softphone/domain/contact.h"
#include "lib/features/softphone/domain/contact_query.h"

namespace nembra {

namespace {

// The order of the candidates is their priority, and an empty string counts as missing. For
// example, no value, then "", then "Original caller" gives "Original caller"; with nothing usable
// the result is empty.
QString firstOf(std::initializer_list<std::optional<QString>> candidates) {
    for (const auto& candidate : candidates) {
        if (candidate && !candidate->isEmpty())
            return *candidate;
    }
    return {};
}

std::optional<QString> nameOf(const std::optional<VoiceCall>& call) {
    return call ? std::optional<QString>(call->name()) : std::nullopt;
}

std::optional<QString> numberOf(const std::optional<VoiceCall>& call) {
    return call ? std::optional<QString>(call->number()) : std::nullopt;
}

ConferenceRow participantRow(const ThreeWayParticipant& participant, const ConferenceState& state) {
    // Any role other than "invited" is shown with the original call's details, so the host must be
    // filtered out before this is called.
    const bool invited = participant.role == u"invited";
    const auto& call = invited ? state.consultation : state.original;
    const QString fallback =
        invited ? QStringLiteral("Added caller") : QStringLiteral("Original caller");
    // Both ids must be present before they are compared: two empty optionals are equal, which
    // would mark a participant without an id as disconnecting when nothing is being removed.
    const bool removing = state.removingParticipant && participant.id &&
                          *state.removingParticipant == *participant.id;
    // The call's own name and number win over those in the participant record. The name ends in a
    // fixed fallback and so is not blank, but the number can be.
    ConferenceRow row{firstOf({nameOf(call), participant.name, fallback}),
                      firstOf({numberOf(call), participant.number}),
                      removing ? QStringLiteral("Disconnecting…") : QStringLiteral("Connected"),
                      QStringLiteral("person"),
                      true,
                      std::nullopt};
    // One removal runs at a time: while any is under way no row can start another, so the other
    // caller still reads "Connected" but cannot be removed. A participant without an id can never
    // be removed, as there is nothing to identify it by.
    if (!state.removingParticipant && participant.id)
        row.removes = participant;
    return row;
}

QString consultationLabel(ThreeWayPhase phase) {
    if (phase == ThreeWayPhase::dialing)
        return QStringLiteral("Calling…");
    if (phase == ThreeWayPhase::merging)
        return QStringLiteral("Connecting…");
    return QStringLiteral("Private");
}

}  // namespace

ConferenceHeader conferenceHeader(ThreeWayPhase phase, qsizetype participantCount,
                                  const QString& elapsedLabel) {
    switch (phase) {
        case ThreeWayPhase::idle:
            return {QStringLiteral("Call"), {}};
        case ThreeWayPhase::preparing:
            return {QStringLiteral("Adding a caller"),
                    QStringLiteral("Placing your caller on hold…")};
        case ThreeWayPhase::selecting:
            return {QStringLiteral("Add a caller"),
                    QStringLiteral("Your original caller is on hold.")};
        case ThreeWayPhase::dialing:
            return {QStringLiteral("Calling added participant"),
                    QStringLiteral("Your original caller is waiting on hold.")};
        case ThreeWayPhase::consulting:
            return {QStringLiteral("Private consultation"),
                    QStringLiteral("Speak privately, then merge when you’re ready.")};
        case ThreeWayPhase::merging:
            return {QStringLiteral("Connecting conference"),
                    QStringLiteral("Moving both callers into the conference…")};
        case ThreeWayPhase::connected:
            // With 3 participants and the label "02:15" this reads "3 participants · 02:15".
            return {QStringLiteral("Conference call"),
                    QStringLiteral("%1 participants · %2").arg(participantCount).arg(elapsedLabel)};
        case ThreeWayPhase::ending:
            // Ending uses the return after the switch, which gives the function a result on every
            // path. Without a default case, the compiler can warn when a new phase is not handled.
            break;
    }
    return {QStringLiteral("Ending conference"), QStringLiteral("Releasing calls…")};
}

QList<ConferenceRow> conferenceRows(const ConferenceState& state) {
    QList<ConferenceRow> rows;
    if (state.phase == ThreeWayPhase::connected) {
        // The host's row does not come from the operation, so it is listed even when there is
        // none. The loop below skips the host role to avoid listing the host twice.
        rows.append({QStringLiteral("You"), QStringLiteral("Conference host"),
                     state.muted ? QStringLiteral("Muted") : QStringLiteral("Connected"),
                     state.muted ? QStringLiteral("mic_off") : QStringLiteral("headset"), false,
                     std::nullopt});
        if (state.operation) {
            for (const ThreeWayParticipant& participant : state.operation->participants) {
                if (participant.role != u"host")
                    rows.append(participantRow(participant, state));
            }
        }
        return rows;
    }
    // This row is present even without an original call; it then reads "Original caller" with an
    // empty number.
    rows.append({firstOf({nameOf(state.original), QStringLiteral("Original caller")}),
                 firstOf({numberOf(state.original)}), QStringLiteral("On hold"),
                 QStringLiteral("pause"), false, std::nullopt});
    if (state.consultation) {
        rows.append({state.consultation->name(), state.consultation->number(),
                     consultationLabel(state.phase), QStringLiteral("person"), false,
                     std::nullopt});
    }
    return rows;
}

QList<Contact> conferenceContactMatches(const QList<Contact>& contacts, const QString& text) {
    return ContactQuery(text).visibleIn(contacts);
}

}  // namespace nembra
