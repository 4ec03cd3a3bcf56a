#pragma once

#include <QString>
#include <optional>

#include "lib/features/avatars/domain/avatar_reference.h"

namespace nembra {

// Where an identity comes from: the company directory, the cloud directory, or the call itself.
enum class CallerIdentitySource { local, cloud, call };

// Who a phone number belongs to; empty texts for what the source does not tell.
struct CallerIdentity {
    QString name;
    CallerIdentitySource source = CallerIdentitySource::call;
    QString company;
    QString jobTitle;
    QString email;
    std::optional<AvatarReference> avatar;

    QString context() const;
    QString initials() const;

    bool operator==(const CallerIdentity&) const = default;
};

}  // namespace nembra
