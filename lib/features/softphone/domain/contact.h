#pragma once

#include <QString>

#include "lib/features/softphone/domain/presence.h"

namespace nembra {

// An entry of the company directory as the phone views show it.
class Contact {
public:
    struct Fields {
        QString id;
        QString name;
        // The presence id used to dial and to watch presence; empty when unknown.
        QString extension;
        QString initials;
        QString email;
        // Unknown as built from the service or the database; the live value is filled in by
        // extension.
        Presence presence = Presence::unknown;
        bool isFavorite = false;
        bool isHidden = false;

        bool operator==(const Fields&) const = default;
    };

    explicit Contact(Fields fields);

    const QString& id() const { return fields_.id; }
    const QString& name() const { return fields_.name; }
    const QString& extension() const { return fields_.extension; }
    const QString& initials() const { return fields_.initials; }
    const QString& email() const { return fields_.email; }
    Presence presence() const { return fields_.presence; }
    bool isFavorite() const { return fields_.isFavorite; }
    bool isHidden() const { return fields_.isHidden; }

    bool operator==(const Contact&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
