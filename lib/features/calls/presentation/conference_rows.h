#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "lib/features/three_way/domain/three_way_models.h"
#include "lib/features/three_way/domain/three_way_phase.h"
#include "lib/features/voice/domain/voice_call.h"

namespace nembra {

class Contact;

// The conference panel's heading for a phase.
struct ConferenceHeader {
    QString title;
    QString subtitle;

    bool operator==(const ConferenceHeader&) const = default;
};

// `participantCount` and `elapsedLabel` make the subtitle of a connected conference.
ConferenceHeader conferenceHeader(ThreeWayPhase phase, qsizetype participantCount,
                                  const QString& elapsedLabel);

// One row of the conference's participants.
struct ConferenceRow {
    QString name;
    QString number;
    QString label;
    // "mic_off", "headset", "person" or "pause".
    QString icon;
    bool removable = false;
    // The participant the disconnect button removes; set only while it can.
    std::optional<ThreeWayParticipant> removes;

    bool operator==(const ConferenceRow&) const = default;
};

// What the rows are made of: the three-way flow's state and whether the own call is muted.
struct ConferenceState {
    ThreeWayPhase phase = ThreeWayPhase::idle;
    std::optional<VoiceCall> original;
    std::optional<VoiceCall> consultation;
    std::optional<ThreeWayOperation> operation;
    std::optional<QString> removingParticipant;
    bool muted = false;
};

// A connected conference lists the host and the operation's other participants; every other
// phase the held caller and the added caller while there is one.
QList<ConferenceRow> conferenceRows(const ConferenceState& state);

// The visible contacts the search text finds to add, in their given order; a blank text lists
// them all.
QList<Contact> conferenceContactMatches(const QList<Contact>& contacts, const QString& text);

}  // namespace nembra
