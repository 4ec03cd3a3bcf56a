/*
 * Carries one call-log row as display text that is fixed at construction and then only read, so a
 * changed row means a new object.
 */
#pragma once

#include <QString>
#include <optional>

#include "lib/features/softphone/domain/call_type.h"

namespace nembra {

// One formatted row of the call log.
class RecentCall {
public:
    // Filled in by the caller before construction; a field left out stays an empty text, an
    // incoming type or an absent duration.
    struct Fields {
        QString id;
        CallType type = CallType::incoming;
        QString name;
        QString extension;
        // Minutes, ":" and two-digit seconds; none when no duration was stored.
        std::optional<QString> duration;
        // Plain text, so it does not move on as time passes.
        QString when;
        QString initials;
        QString company;

        bool operator==(const Fields&) const = default;
    };

    explicit RecentCall(Fields fields);

    const QString& id() const { return fields_.id; }
    CallType type() const { return fields_.type; }
    const QString& name() const { return fields_.name; }
    const QString& extension() const { return fields_.extension; }
    const std::optional<QString>& duration() const { return fields_.duration; }
    const QString& when() const { return fields_.when; }
    const QString& initials() const { return fields_.initials; }
    const QString& company() const { return fields_.company; }

    // Compares the display texts too, so the same call with a differently worded time is unequal.
    bool operator==(const RecentCall&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
