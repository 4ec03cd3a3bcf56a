#pragma once

#include <QString>
#include <exception>

namespace nembra {

// The text of a failure as the user reads it: the service's own message, else the exception's.
QString failureText(std::exception_ptr failure);

}  // namespace nembra
