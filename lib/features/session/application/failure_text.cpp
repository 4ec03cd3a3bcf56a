/*
 * Rethrows a stored failure so that its type can select the text, with a fixed text for anything
 * that is not a known exception type.
 */
#include "lib/features/session/application/failure_text.h"

#include "lib/features/account/domain/kazoo_api_exception.h"

namespace nembra {

QString failureText(std::exception_ptr failure) {
    try {
        // The pointer must hold an exception, since rethrowing a null one is undefined.
        std::rethrow_exception(failure);
    } catch (const KazooApiException& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace nembra
