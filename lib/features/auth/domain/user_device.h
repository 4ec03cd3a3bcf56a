#pragma once

#include <QString>

namespace nembra {

// One softphone device of the user, as listed for device selection.
class UserDevice {
public:
    struct Fields {
        QString id;
        QString name;
        QString username;
        // The account's registration list holds a registration made by this device.
        bool isInUse = false;
        // The device the application registers with; set by the local database, never by the
        // service.
        bool isSelected = false;

        bool operator==(const Fields&) const = default;
    };

    explicit UserDevice(Fields fields);

    const QString& id() const { return fields_.id; }
    const QString& name() const { return fields_.name; }
    const QString& username() const { return fields_.username; }
    bool isInUse() const { return fields_.isInUse; }
    bool isSelected() const { return fields_.isSelected; }

    bool operator==(const UserDevice&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
