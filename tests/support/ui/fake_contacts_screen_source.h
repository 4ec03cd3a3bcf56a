/*
 * Backs the contacts screen with plain fields that a test sets and lists that it inspects
 * afterwards. A favourite or hidden toggle records its id, then suspends in `finishSave` until
 * `release` emits `released`, while loads and calls are recorded and finish at once. Changing a
 * field informs nobody, so a test calls `notify` afterwards to reach the registered listeners.
 */
#pragma once

#include <qcorosignal.h>

#include <QHash>
#include <QObject>
#include <QStringList>
#include <exception>
#include <map>

#include "lib/features/softphone/presentation/screens/contacts_screen_source.h"
#include "support/ui/fake_change_listeners.h"

namespace nembra::testing {

// The directory and preference operations behind the contacts screen. Saves wait until the
// test releases them and then end with `saveFailure` when set; loads end at once.
class FakeContactsScreenSource final : public QObject, public ContactsScreenSource {
    Q_OBJECT
public:
    QList<Contact> contacts() const override { return directory; }
    bool directorySyncing() const override { return syncing; }
    std::optional<QString> companyPreferencesError() const override { return preferencesError; }

    QCoro::Task<> loadCompanyPreferences(bool force) override {
        loads.append(force);
        co_return;
    }
    QCoro::Task<> toggleContactFavorite(QString contactId) override {
        // Recorded before the wait, so a test can check which save was asked for while it is still
        // pending.
        favoriteSaves.append(contactId);
        co_await finishSave();
    }
    QCoro::Task<> toggleContactHidden(QString contactId) override {
        hiddenSaves.append(contactId);
        co_await finishSave();
    }
    void startCall(const QString& name, const QString& number, const QString& initials) override {
        calls.append(QStringList{name, number, initials});
    }

    ListenerId addChangeListener(std::function<void()> listener) override {
        return listeners.add(std::move(listener));
    }
    void removeChangeListener(ListenerId id) override { listeners.remove(id); }
    // Tells the listeners that the values changed.
    void notify() { listeners.notify(); }
    // Ends every waiting save.
    void release() { Q_EMIT released(); }

    QList<Contact> directory;
    bool syncing = false;
    std::optional<QString> preferencesError;
    std::exception_ptr saveFailure;
    QList<bool> loads;
    QStringList favoriteSaves;
    QStringList hiddenSaves;
    QList<QStringList> calls;
    FakeChangeListeners listeners;

signals:
    void released();

private:
    QCoro::Task<> finishSave() {
        // The signal is not remembered: a `release` made before a save reaches this point does not
        // end that save.
        co_await qCoro(this, &FakeContactsScreenSource::released);
        // Read only after the wait, so a test may still set the failure while a save is pending.
        // It stays set for later saves until cleared.
        if (saveFailure) {
            std::rethrow_exception(saveFailure);
        }
    }
};

}  // namespace nembra::testing
