/*
 * Supplies the contacts tests with sample data, a way to read a task's failure as text, and a
 * controller that is already signed in over a fake gateway. Tests change the gateway's callbacks
 * to shape its answers and advance `time` to age what the controller has cached.
 */
#pragma once

#include <gtest/gtest.h>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/cloud/data/cloud_contacts_exception.h"
#include "lib/features/contacts/application/cloud_contact_pager.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "support/fake_cloud_contacts_gateway.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra::testing {

inline UserSession userSession(const QString& userId, const QString& accountId = "acc1") {
    return UserSession({.userId = userId, .accountId = accountId, .accountName = "acme"});
}

inline CloudContact cloudContact(const QString& id, QStringList groupIds = {},
                                 ContactPreference preference = {}) {
    return CloudContact{.id = id,
                        .name = "Contact " + id,
                        .groupIds = std::move(groupIds),
                        .preference = preference};
}

// A directory of `size` contacts "c000"..., served in pages of `pageSize` after the cursor.
inline CloudContactPage directoryPage(int size, int pageSize,
                                      const std::optional<CloudContactCursor>& cursor) {
    // The number after the "c" gives the position: a cursor at "c049" starts the next page at 50.
    // With 120 contacts and pages of 50, the pages start at 0, 50 and 100, and the last holds 20
    // with hasMore false.
    const int start = cursor ? cursor->id.mid(1).toInt() + 1 : 0;
    CloudContactPage page;
    for (int i = start; i < size && i < start + pageSize; ++i) {
        page.contacts << cloudContact(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')));
    }
    page.hasMore = start + pageSize < size;
    // An empty page has no last contact, so its cursor stays unset.
    if (!page.contacts.isEmpty()) {
        page.cursor =
            CloudContactCursor{.name = page.contacts.last().name, .id = page.contacts.last().id};
    }
    return page;
}

template <typename T>
QString failureText(QCoro::Task<T> task) {
    // The result is dropped, so a task of any type fits. Exceptions of other kinds get a prefix so
    // that they can't be mistaken for an expected message.
    try {
        runTask(std::move(task));
    } catch (const CloudContactsException& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        return QStringLiteral("unexpected: ") + QString::fromUtf8(other.what());
    }
    return QStringLiteral("no failure");
}

// A directory service over the in-memory gateway, signed in as "usr1".
class CloudContactsFixture : public ::testing::Test {
protected:
    CloudContactsFixture() {
        ensureCoreApplication();
        auto owned = std::make_unique<FakeCloudContactsGateway>();
        // The controller takes ownership below; this pointer stays usable for as long as the
        // controller lives.
        gateway = owned.get();
        gateway->page = [](const CloudContactQuery&,
                           const std::optional<CloudContactCursor>& cursor) {
            return directoryPage(120, 50, cursor);
        };
        controller = std::make_unique<CloudContactsController>(std::move(owned), time, log);
        controller->setSession(userSession("usr1"));
        // Added after the sign-in, so that setting the first session is not counted.
        controller->addListener([this] { ++notifications; });
    }

    // The clock and the log are declared before the controller that is given them, so they are
    // destroyed after it.
    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    FakeCloudContactsGateway* gateway = nullptr;
    std::unique_ptr<CloudContactsController> controller;
    int notifications = 0;
};

}  // namespace nembra::testing
