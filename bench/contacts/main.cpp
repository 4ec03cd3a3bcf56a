// Filtering cloud contacts as the user types, and the memory of full directory and photo
// caches. Prints its figures; asserts nothing.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/avatars/application/avatar_controller.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "lib/features/contacts/domain/cloud_contact_query.h"
#include "lib/features/contacts/domain/contact_search.h"
#include "support/fake_avatar_storage.h"
#include "support/fake_cloud_contacts_gateway.h"
#include "support/fake_time.h"
#include "support/run_task.h"
#include "support/test_png.h"

namespace {

using namespace nembra;

// There are sixteen first names and fourteen last names, which makeContact cycles through at
// different speeds.
const QStringList kFirst{"Ann",  "Bob",   "Carla", "Dmitri", "Émile",  "Fatima", "Grace", "Hiro",
                         "Ines", "Jonas", "Keiko", "Liam",   "Mårten", "Nadia",  "Omar",  "Priya"};
const QStringList kLast{"Smith",  "Nguyen", "Müller",   "García", "Kowalski", "Okafor", "Rossi",
                        "Tanaka", "Dubois", "Svensson", "Haddad", "O'Brien",  "Novak",  "Silva"};

// Every prefix of every word, as the directory's search tokens hold them.
QStringList tokensOf(const QStringList& texts) {
    QStringList tokens;
    for (const QString& text : texts) {
        for (const QString& word : contactSearchWords(text, false)) {
            // A word of three letters gives its prefixes of one, two and three letters; a longer
            // one stops at kSearchWordLimit.
            for (qsizetype n = 1; n <= std::min<qsizetype>(word.size(), kSearchWordLimit); ++n) {
                tokens.append(word.left(n));
            }
        }
    }
    // Words that begin alike give the same short prefixes, and each is kept once.
    tokens.removeDuplicates();
    return tokens;
}

// The contact depends on `i` alone, so the same number gives the same contact in both benchmarks.
CloudContact makeContact(int i) {
    CloudContact contact;
    contact.id = QStringLiteral("c%1").arg(i);
    // The first name changes with each contact and the last name with every seventh: 0 is Ann
    // Smith, 7 is Hiro Nguyen and 16 is Ann Müller.
    contact.name =
        kFirst.at(i % kFirst.size()) + QLatin1Char(' ') + kLast.at((i / 7) % kLast.size());
    contact.company = QStringLiteral("Company %1").arg(i % 97);
    contact.jobTitle = QStringLiteral("Buyer");
    // Adding to 1000000 keeps the number's last part at seven digits: 42 gives +15551000042.
    contact.phones = {QStringLiteral("+1555%1").arg(1000000 + i)};
    contact.emails = {QStringLiteral("person%1@example.test").arg(i)};
    contact.searchValues = {kFirst.at(i % kFirst.size()), kLast.at((i / 7) % kLast.size())};
    // The tokens cover the name, the company and the phone, but not the job title or the email.
    // They must be complete before the set below is built from them.
    contact.searchTokens = tokensOf({contact.name, contact.company, contact.phones.first()});
    contact.searchTokenIndex =
        QSet<QString>(contact.searchTokens.begin(), contact.searchTokens.end());
    return contact;
}

// Sorts the caller's list in place and takes the element at half its size, which for 100 runs is
// index 50, the upper of the two middle ones. An empty list makes at() fail.
double medianMs(std::vector<qint64>& nanoseconds) {
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return nanoseconds.at(nanoseconds.size() / 2) / 1e6;
}

long residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field is the resident size in pages, counted here as 4 KiB each: 2560 pages give
    // 10240 KiB.
    return fields.size() > 1 ? fields.at(1).toLong() * 4 : -1;
}

void filterBench() {
    std::vector<CloudContact> contacts;
    for (int i = 0; i < 10'000; ++i) {
        contacts.push_back(makeContact(i));
    }
    const QString typed = QStringLiteral("Ann Smi");
    std::printf("filter of 10,000 cloud contacts per keystroke (median of 100 runs):\n");
    // Each pass adds one typed character, from "A" to "Ann Smi"; the fourth text is "Ann " with
    // its trailing blank.
    for (qsizetype length = 1; length <= typed.size(); ++length) {
        const QString text = typed.left(length);
        std::vector<qint64> runs;
        int kept = 0;
        for (int run = 0; run < 100; ++run) {
            // The time covers building the matcher as well as testing the contacts, since both are
            // done anew for each typed text.
            QElapsedTimer timer;
            timer.start();
            const CloudContactMatcher matcher(CloudContactQuery{.search = text});
            // Reset for each run, so the printed matches are those of one pass and not the sum of
            // 100.
            kept = 0;
            for (const CloudContact& contact : contacts) {
                kept += matcher.matches(contact) ? 1 : 0;
            }
            runs.push_back(timer.nsecsElapsed());
        }
        std::printf("  \"%s\": %.3f ms (%d match)\n", text.toUtf8().constData(), medianMs(runs),
                    kept);
    }
}

void memoryBench() {
    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    // Taken once the clock and log exist, so that the growth below leaves them out.
    const long before = residentKiB();

    auto gateway = std::make_unique<testing::FakeCloudContactsGateway>();
    gateway->page = [](const CloudContactQuery& query, const std::optional<CloudContactCursor>&) {
        CloudContactPage page;
        // The number after the first letter picks the page: "q3" gives contacts 150 to 199. The 30
        // searches below therefore return 30 different pages, 1500 contacts in all.
        const int base = query.search.mid(1).toInt() * 50;
        for (int i = 0; i < 50; ++i) {
            page.contacts.append(makeContact(base + i));
        }
        return page;
    };
    CloudContactsController directory(std::move(gateway), time, log);
    directory.setSession(UserSession({.userId = "usr1", .accountId = "acc1"}));
    for (int i = 0; i < 30; ++i) {
        testing::runTask(
            directory.fetchPage({.search = QStringLiteral("q%1").arg(i)}, std::nullopt));
    }
    const long withDirectory = residentKiB();

    auto storage = std::make_unique<testing::FakeAvatarStorage>();
    // QByteArray shares its data between copies, so the 100 stored photos refer to one PNG and add
    // little memory of their own.
    const QByteArray photo = testing::testPng(1024, 768);
    for (int i = 0; i < 100; ++i) {
        const QString user = QStringLiteral("u%1").arg(i);
        storage->photos.insert(avatarObjectPath("acc1", user), photo);
        storage->directory.users.insert(user,
                                        {.path = avatarObjectPath("acc1", user), .revision = "r"});
    }
    AvatarController avatars(std::move(storage), time, time, log);
    avatars.setSession(UserSession({.userId = "usr1", .accountId = "acc1"}));
    for (int i = 0; i < 100; ++i) {
        avatars.image(AvatarReference::forUser(QStringLiteral("u%1").arg(i)));
    }
    const long withPhotos = residentKiB();

    // Each growth is the difference of two successive readings: 20000, 26000 and 30000 KiB print
    // as +6000, +4000 and a total of 30000. Both controllers are still alive at the last reading,
    // so their caches are in it.
    std::printf(
        "resident memory: start %ld KiB; directory caches (%lld pages, %lld preferences) "
        "+%ld KiB; 100 photo thumbnails +%ld KiB; total %ld KiB\n",
        before, static_cast<long long>(directory.cachedPages()),
        static_cast<long long>(directory.rememberedPreferences()), withDirectory - before,
        withPhotos - withDirectory, withPhotos);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The filter run comes first, so the memory run's start reading includes whatever pages the
    // allocator still holds from it.
    filterBench();
    memoryBench();
    return 0;
}
