/*
 * Turns a captured failure into display text by rethrowing it and matching its type, so the
 * pointer must not be null.
 */
#include "lib/features/contacts/application/failure_message.h"

#include "lib/features/cloud/data/cloud_contacts_exception.h"

namespace nembra {

QString cloudFailureMessage(std::exception_ptr failure, const QString& fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const CloudContactsException& known) {
        return known.message();
    } catch (...) {
        return fallback;
    }
}

}  // namespace nembra
