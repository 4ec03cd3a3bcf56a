#include "lib/core/storage/qt_keychain_store.h"

#include <qt6keychain/keychain.h>

#include <QObject>
#include <QStringList>
#include <algorithm>
#include <memory>

#include "lib/core/async/async_outcome.h"

namespace nembra {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Starts the job and waits for its end; the job may finish inside start() itself.
QCoro::Task<> run(QKeychain::Job& job) {
    AsyncDone finished;
    QObject::connect(&job, &QKeychain::Job::finished, &job,
                     [finished]() mutable { finished.resolve({}); });
    job.start();
    co_await finished;
}

// Whether no keychain service answered at all. QtKeychain reports a Secret Service missing
// from the session bus ("The name org.freedesktop.secrets was not provided by any .service
// files"), or a session bus that cannot be reached ("Could not connect: ..."), as a generic
// error (7); only its text tells.
bool serviceMissing(const QKeychain::Job& job) {
    if (job.error() == QKeychain::NoBackendAvailable) {
        return true;
    }
    static const QStringList kMissingServiceTexts = {
        QStringLiteral("was not provided by any .service files"),
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("Could not connect"), QStringLiteral("autolaunch")};
    return job.error() == QKeychain::OtherError &&
           std::any_of(kMissingServiceTexts.begin(), kMissingServiceTexts.end(),
                       [&job](const QString& text) {
                           return job.errorString().contains(text, Qt::CaseInsensitive);
                       });
}

KeychainFailure caughtFailure(KeychainAction action, const QKeychain::Job& job) {
    return KeychainFailure(action, QString::number(static_cast<int>(job.error())),
                           job.errorString(), serviceMissing(job));
}

template <typename JobType>
std::unique_ptr<JobType, DeleteLater> makeJob(const QString& service, const QString& key) {
    std::unique_ptr<JobType, DeleteLater> job(new JobType(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

}  // namespace

QtKeychainStore::QtKeychainStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> QtKeychainStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(*job);
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throw caughtFailure(KeychainAction::read, *job);
    }
    co_return job->textData();
}

QCoro::Task<> QtKeychainStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    co_await run(*job);
    if (job->error() != QKeychain::NoError) {
        throw caughtFailure(KeychainAction::write, *job);
    }
}

QCoro::Task<> QtKeychainStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await run(*job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw caughtFailure(KeychainAction::remove, *job);
    }
}

}  // namespace nembra
