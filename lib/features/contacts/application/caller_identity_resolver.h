#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "lib/core/async/async_outcome.h"
#include "lib/core/async/lifetime.h"
#include "lib/core/collections/ordered_map.h"
#include "lib/core/observe/change_notifier.h"
#include "lib/features/contacts/domain/caller_identity.h"
#include "lib/features/softphone/domain/contact.h"

namespace nembra {

class AppLog;
class Clock;
class CloudContactsController;

// Turns a phone number into who it belongs to: the company directory first, at once, then the
// cloud directory, whose answers are cached for a while (five minutes, fifteen seconds after a
// failed lookup), shared while in flight and bounded to the 150 numbers resolved last. Views
// read `display` or `match` and repaint when told; `resolve` only fills the cache.
class CallerIdentityResolver : public ChangeNotifier {
public:
    static constexpr qsizetype kCacheLimit = 150;
    static constexpr qint64 kAnswerSeconds = 300;
    static constexpr qint64 kFailureSeconds = 15;
    static inline const QString kUnknown = QStringLiteral("Unknown");

    CallerIdentityResolver(CloudContactsController& cloud, Clock& clock, AppLog& log);
    ~CallerIdentityResolver() override;

    // The first contact with a given extension names it.
    void setLocalContacts(const QList<Contact>& contacts);
    std::optional<CallerIdentity> match(const QString& number) const;
    // Never none: the call's own name, else the number, else "Unknown".
    CallerIdentity display(const QString& number, const QString& name) const;
    [[nodiscard]] QCoro::Task<> resolve(QString number);
    void dispose();

private:
    struct Entry {
        QDateTime expires;
        std::optional<CallerIdentity> identity;
    };

    [[nodiscard]] QCoro::Task<> lookup(AsyncDone done, QString key, int generation,
                                       std::optional<CallerIdentity> previous);
    void directoryChanged();

    CloudContactsController& cloud_;
    Clock& clock_;
    AppLog& log_;
    QHash<QString, Contact> local_;
    OrderedMap<QString, Entry> cache_;
    QHash<QString, AsyncDone> pending_;
    int generation_ = 0;
    int revision_ = 0;
    bool disposed_ = false;
    std::optional<QString> accountKey_;
    ListenerId listener_ = 0;
    Lifetime lifetime_;
};

}  // namespace nembra
