#include "lib/features/contacts/application/caller_identity_resolver.h"

#include "tests/lib/features/contacts/application/cloud_contacts_fixture.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::cloudContact;
using testing::CloudContactsFixture;
using testing::runTask;
using testing::userSession;

Contact companyContact(const QString& id, const QString& name, const QString& extension) {
    return Contact({.id = id, .name = name, .extension = extension});
}

class CallerIdentityResolverTest : public CloudContactsFixture {
protected:
    CallerIdentityResolverTest() {
        gateway->lookup = [this](const QString& number) {
            QList<CloudContact> found;
            for (int i = 0; i < matches; ++i) {
                CloudContact contact = cloudContact("m" + number);
                contact.name = "Cloud " + number;
                contact.company = "Acme";
                contact.jobTitle = "Buyer";
                contact.emails = {"a@x.test", "b@x.test"};
                contact.avatar = AvatarReference{.path = "avatars/acc1/u/avatar.png"};
                found << contact;
            }
            if (fail) {
                throw std::runtime_error("down");
            }
            return found;
        };
    }

    int matches = 1;
    bool fail = false;
    CallerIdentityResolver resolver{*controller, time, log};
};

TEST_F(CallerIdentityResolverTest, TheCompanyDirectoryAnswersFirstAndTheFirstExtensionWins) {
    resolver.setLocalContacts({companyContact("u1", "Ann", "101"),
                               companyContact("u2", "Bob", " 101 "),
                               companyContact("u3", "Carl", "not a number")});
    for (const QString& number : {QStringLiteral("101"), QStringLiteral("sip:101@acme.example")}) {
        const std::optional<CallerIdentity> identity = resolver.match(number);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->name, "Ann");
        EXPECT_EQ(identity->source, CallerIdentitySource::local);
        EXPECT_EQ(identity->avatar, AvatarReference::forUser("u1"));
    }
    runTask(resolver.resolve("101"));
    EXPECT_EQ(gateway->count("lookupNumber"), 0);
}

TEST_F(CallerIdentityResolverTest, DisplayFallsBackToTheCallsOwnTexts) {
    const struct {
        QString number;
        QString name;
        QString expected;
    } cases[] = {
        {"5551234", "", "5551234"}, {" ", " ", "Unknown"}, {"5551234", "  Ann  ", "  Ann  "}};
    for (const auto& c : cases) {
        const CallerIdentity identity = resolver.display(c.number, c.name);
        EXPECT_EQ(identity.name, c.expected);
        EXPECT_EQ(identity.source, CallerIdentitySource::call);
    }
}

TEST_F(CallerIdentityResolverTest, CloudAnswersAreCachedForFiveMinutes) {
    runTask(resolver.resolve("+15551234567"));
    const CallerIdentity found = *resolver.match("+1 (555) 123-4567");
    EXPECT_EQ(found.name, "Cloud +15551234567");
    EXPECT_EQ(found.source, CallerIdentitySource::cloud);
    EXPECT_EQ(found.context(), "Buyer at Acme");
    EXPECT_EQ(found.email, "a@x.test");
    EXPECT_EQ(found.avatar->path, "avatars/acc1/u/avatar.png");

    matches = 2;
    runTask(resolver.resolve("+15550000000"));
    EXPECT_FALSE(resolver.match("+15550000000"));
    time.advance(299s);
    runTask(resolver.resolve("+15550000000"));
    EXPECT_EQ(gateway->count("lookupNumber"), 2);
    EXPECT_EQ(controller->diagnostics().phoneHits, 1);
    time.advance(2s);
    runTask(resolver.resolve("+15550000000"));
    EXPECT_EQ(gateway->count("lookupNumber"), 3);
}

TEST_F(CallerIdentityResolverTest, AFailureKeepsTheLastIdentityForFifteenSeconds) {
    runTask(resolver.resolve("5551234"));
    time.advance(301s);
    fail = true;
    runTask(resolver.resolve("5551234"));
    EXPECT_EQ(resolver.match("5551234")->name, "Cloud +5551234");
    time.advance(14s);
    runTask(resolver.resolve("5551234"));
    EXPECT_EQ(gateway->count("lookupNumber"), 2);
    time.advance(2s);
    runTask(resolver.resolve("5551234"));
    EXPECT_EQ(gateway->count("lookupNumber"), 3);
}

TEST_F(CallerIdentityResolverTest, ConcurrentResolvesShareOneLookup) {
    int told = 0;
    resolver.addListener([&] { ++told; });
    gateway->gate.hold = true;
    auto a = resolver.resolve("101");
    auto b = resolver.resolve("sip:101@x");
    auto c = resolver.resolve("101");
    gateway->gate.release();
    runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(c));
    EXPECT_EQ(gateway->count("lookupNumber"), 1);
    EXPECT_EQ(told, 1);
}

TEST_F(CallerIdentityResolverTest, AUserSwitchDropsLateAnswersAndTheCompanyDirectory) {
    resolver.setLocalContacts({companyContact("u1", "Ann", "101")});
    gateway->gate.hold = true;
    auto late = resolver.resolve("102");
    controller->setSession(userSession("usr2"));
    gateway->gate.release();
    runTask(std::move(late));
    EXPECT_FALSE(resolver.match("102"));
    EXPECT_FALSE(resolver.match("101"));
    controller->setSession(std::nullopt);
    gateway->gate.hold = false;
    runTask(resolver.resolve("103"));
    EXPECT_EQ(gateway->count("lookupNumber"), 1);
}

TEST_F(CallerIdentityResolverTest, KeepsTheHundredAndFiftyNumbersResolvedLast) {
    for (int i = 0; i < 150; ++i) {
        runTask(resolver.resolve(QStringLiteral("+1555000%1").arg(i, 4, 10, QLatin1Char('0'))));
    }
    time.advance(1s);
    runTask(resolver.resolve("+15550000000"));  // a cache hit moves it last
    runTask(resolver.resolve("+15559999999"));
    EXPECT_TRUE(resolver.match("+15550000000"));
    EXPECT_FALSE(resolver.match("+15550000001"));
    EXPECT_TRUE(resolver.match("+15550000002"));
}

}  // namespace
}  // namespace nembra
