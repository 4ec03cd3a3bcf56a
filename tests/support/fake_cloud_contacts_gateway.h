#pragma once

#include <QStringList>
#include <functional>
#include <vector>

#include "lib/features/contacts/domain/cloud_contacts_gateway.h"
#include "support/call_gate.h"

namespace nembra::testing {

// The cloud directory in memory. Each call is recorded by name; its answer comes from the
// handler set for it (which may throw), or an empty default. While `gate.hold` is set, calls wait
// until `release`, so a test can act while they are in flight. Header only: the suites that
// use it link the contacts domain themselves.
class FakeCloudContactsGateway final : public CloudContactsGateway {
public:
    std::function<CloudContactPage(const CloudContactQuery&,
                                   const std::optional<CloudContactCursor>&)>
        page = [](const CloudContactQuery&, const std::optional<CloudContactCursor>&) {
            return CloudContactPage{};
        };
    std::function<QList<CloudContact>(const QString&)> lookup = [](const QString&) {
        return QList<CloudContact>();
    };
    std::function<CloudContactCounts()> counts = [] { return CloudContactCounts{}; };
    std::function<CloudDirectoryMetadata()> metadata = [] {
        return CloudDirectoryMetadata{.ready = true};
    };
    std::function<ContactPreferences()> companyPreferences = [] { return ContactPreferences(); };
    std::function<ContactPreferences(const QStringList&)> contactPreferences =
        [](const QStringList&) { return ContactPreferences(); };
    // Called by each save with the kind ("contact", "company", "group") and the id.
    std::function<void(const QString&, const QString&)> save = [](const QString&, const QString&) {
    };

    QStringList calls;
    std::optional<UserSession> session;
    bool disposed = false;

    int count(const QString& name) const { return static_cast<int>(calls.count(name)); }
    // Holds calls while its `hold` is set.
    CallGate gate;

    bool configured() const override { return true; }
    void setSession(std::optional<UserSession> value) override { session = std::move(value); }
    void dispose() override { disposed = true; }

    QCoro::Task<CloudContactPage> fetchPage(CloudContactQuery query,
                                            std::optional<CloudContactCursor> cursor) override {
        calls << QStringLiteral("fetchPage");
        co_await held();
        co_return page(query, cursor);
    }
    QCoro::Task<QList<CloudContact>> lookupNumber(QString number) override {
        calls << QStringLiteral("lookupNumber");
        co_await held();
        co_return lookup(number);
    }
    QCoro::Task<CloudContactCounts> loadCounts() override {
        calls << QStringLiteral("loadCounts");
        co_await held();
        co_return counts();
    }
    QCoro::Task<CloudDirectoryMetadata> loadMetadata() override {
        calls << QStringLiteral("loadMetadata");
        co_await held();
        co_return metadata();
    }
    QCoro::Task<ContactPreferences> loadCompanyPreferences() override {
        calls << QStringLiteral("loadCompanyPreferences");
        co_await held();
        co_return companyPreferences();
    }
    QCoro::Task<ContactPreferences> loadContactPreferences(QStringList ids) override {
        calls << QStringLiteral("loadContactPreferences");
        co_await held();
        co_return contactPreferences(ids);
    }
    QCoro::Task<> saveContactPreference(QString contactId, ContactPreference) override {
        calls << QStringLiteral("saveContactPreference");
        co_await held();
        save(QStringLiteral("contact"), contactId);
    }
    QCoro::Task<> saveCompanyPreference(QString userId, ContactPreference) override {
        calls << QStringLiteral("saveCompanyPreference");
        co_await held();
        save(QStringLiteral("company"), userId);
    }
    QCoro::Task<> saveGroupPreference(QString groupId, GroupPreference) override {
        calls << QStringLiteral("saveGroupPreference");
        co_await held();
        save(QStringLiteral("group"), groupId);
    }

private:
    AsyncDone held() { return gate.next(); }
};

}  // namespace nembra::testing
