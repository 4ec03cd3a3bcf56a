#pragma once

#include <QString>
#include <exception>

namespace nembra {

// The message of a CloudContactsException, or `fallback` for a failure of any other kind.
QString cloudFailureMessage(std::exception_ptr failure, const QString& fallback);

}  // namespace nembra
