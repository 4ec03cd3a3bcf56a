#pragma once

#include <QString>
#include <stdexcept>

namespace nembra {

// Why the microphone and speaker test cannot go on; its text is meant for the user.
class AudioTestError : public std::runtime_error {
public:
    explicit AudioTestError(const QString& message) : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromStdString(what()); }
};

}  // namespace nembra
