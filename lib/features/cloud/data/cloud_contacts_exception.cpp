/*
 * Keeps a failure's sentence as a QString and as UTF-8 text.
 */
#include "lib/features/cloud/data/cloud_contacts_exception.h"

namespace nembra {

// `text_` reads `message_`, so `message_` must stay declared first.
CloudContactsException::CloudContactsException(QString message)
    : message_(std::move(message)), text_(message_.toStdString()) {}

}  // namespace nembra
