#pragma once

#include <QString>
#include <stdexcept>

namespace nembra {

// The voice service cannot do what was asked in its current state (a chosen device is gone).
class VoiceStateError : public std::runtime_error {
public:
    explicit VoiceStateError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

}  // namespace nembra
