/*
 * Maps a call's kind to its stored name and back by searching one table, so a new kind needs a
 * single new entry for both directions.
 */
#include "lib/features/softphone/domain/call_type.h"

#include <array>

namespace nembra {
namespace {

struct NamedCallType {
    CallType type;
    QStringView name;
};

constexpr std::array kNamedCallTypes{
    NamedCallType{CallType::incoming, u"incoming"},
    NamedCallType{CallType::outgoing, u"outgoing"},
    NamedCallType{CallType::missed, u"missed"},
    NamedCallType{CallType::rejected, u"rejected"},
};

}  // namespace

QString storageName(CallType type) {
    for (const auto& entry : kNamedCallTypes) {
        if (entry.type == type) {
            return entry.name.toString();
        }
    }
    return QStringLiteral("incoming");
}

CallType callTypeFromStorageName(QStringView name) {
    for (const auto& entry : kNamedCallTypes) {
        if (entry.name == name) {
            return entry.type;
        }
    }
    // The comparison is case-sensitive, so "Missed" ends here just as an empty name does.
    return CallType::incoming;
}

}  // namespace nembra
