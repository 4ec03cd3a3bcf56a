/*
 * Checks how a saved login is read from JSON and written back. Raw text goes through a small parse
 * helper, fromJson then yields either an identity or an empty optional, and the output of both
 * writers must read back as an equal identity.
 */
#include "lib/features/auth/domain/remembered_login_identity.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace nembra {
namespace {

// An array at the top level stays an array, so fromJson gets to see the wrong type instead of an
// empty object.
QJsonValue parse(const char* json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

TEST(RememberedLoginIdentityTest, FromJsonAcceptsOnlyVersionOneWithTwoNonBlankNames) {
    const char* rejected[] = {
        R"({"version":2,"username":"bob","accountName":"acme"})",
        R"({"version":"1","username":"bob","accountName":"acme"})",
        R"({"username":"bob","accountName":"acme"})",
        R"({"version":1,"username":" \t ","accountName":"acme"})",
        R"({"version":1,"username":"bob"})",
        R"({"version":1,"username":"bob","accountName":7})",
        R"([{"version":1,"username":"bob","accountName":"acme"}])",
    };
    for (const char* json : rejected) {
        EXPECT_FALSE(RememberedLoginIdentity::fromJson(parse(json)).has_value()) << json;
    }
    EXPECT_FALSE(RememberedLoginIdentity::fromJson(QJsonValue(u"bob"_qs)).has_value());

    // Padding is accepted but not kept: " bob " is read as "bob".
    const auto identity = RememberedLoginIdentity::fromJson(
        parse(R"({"version":1,"username":" bob ","accountName":"acme"})"));
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->username(), u"bob");
    EXPECT_EQ(identity->accountName(), u"acme");
}

TEST(RememberedLoginIdentityTest, JsonTextKeepsTheKeyOrderAndReadsBack) {
    const RememberedLoginIdentity identity(
        {.username = u"o\"brien\\x"_qs, .accountName = u"acmé"_qs});

    // Compared as bytes because QJsonObject sorts its keys: going through one would put
    // accountName first, while this text must start with version.
    EXPECT_EQ(identity.toJsonText(),
              QByteArray(R"({"version":1,"username":"o\"brien\\x","accountName":"acmé"})"));

    const QJsonDocument written = QJsonDocument::fromJson(identity.toJsonText());
    EXPECT_EQ(RememberedLoginIdentity::fromJson(written.object()), identity);
    EXPECT_EQ(RememberedLoginIdentity::fromJson(identity.toJson()), identity);
}

}  // namespace
}  // namespace nembra
