#pragma once

#include <memory>

#include "lib/features/contacts/presentation/cloud_contacts_directory.h"

namespace nembra {

class CloudContactsController;

// The cloud contacts controller as the cloud contacts view sees it: its pagers as the view's
// listings, and its save failures as CloudDirectoryFailure. Only forwards; the controller must
// outlive it.
std::unique_ptr<CloudContactsDirectory> adaptCloudContactsDirectory(
    CloudContactsController& controller);

}  // namespace nembra
