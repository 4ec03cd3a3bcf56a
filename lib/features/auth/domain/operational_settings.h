#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace nembra {

// The caller-ID settings read from the service during synchronisation.
class OperationalSettings {
public:
    struct Fields {
        std::optional<QString> callerIdNumber;
        QList<QString> callerIdOptions;

        bool operator==(const Fields&) const = default;
    };

    // The options are kept sorted in ascending text order, without repeats.
    explicit OperationalSettings(Fields fields);

    const std::optional<QString>& callerIdNumber() const { return fields_.callerIdNumber; }
    const QList<QString>& callerIdOptions() const { return fields_.callerIdOptions; }

    bool operator==(const OperationalSettings&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
