#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "lib/features/contacts/presentation/cloud_contacts_model.h"

namespace nembra {

class AppLog;
class CloudContactsController;
class TimerSource;

// The cloud contacts controller as the cloud contacts view sees it: its pagers as the view's
// listings, and its save failures as CloudDirectoryFailure. Only forwards; the controller must
// outlive it.
std::unique_ptr<CloudContactsDirectory> adaptCloudContactsDirectory(
    CloudContactsController& controller);

// The contacts screen's opener of the cloud contacts view (ContactsScreenModel's
// setCloudViewOpener): each opening makes a CloudContactsModel over `directory` with the
// opening's search. Everything given must outlive the models it makes.
std::function<std::unique_ptr<QObject>(const QString& initialSearch)> cloudContactsViewOpener(
    CloudContactsDirectory& directory, TimerSource& timers, CloudContactsModel::StartCall startCall,
    AppLog& log);

}  // namespace nembra
