#pragma once

#include <QString>
#include <stdexcept>

namespace nembra {

// The signed-in session ended (sign-out, or its authentication was given up) while an
// operation begun under it was still running; what that operation would still have written
// is dropped.
class StaleSessionError : public std::runtime_error {
public:
    static inline const QString kMessage =
        QStringLiteral("The signed-in session is no longer active.");

    StaleSessionError();
};

}  // namespace nembra
