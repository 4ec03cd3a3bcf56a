#include "lib/core/config/deployment_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "lib/core/network/kazoo_api_settings.h"

namespace nembra {
namespace {

QJsonObject complete() {
    return {{"kazooApiHost", "api.example.test"},
            {"dashboardUrl", "https://portal.example.test/"},
            {"accountAliases", QJsonObject{{"ACME Corp", "1234"}}},
            {"cloudApiKey", "key"},
            {"sipWebSocketHost", "sip.example.test"}};
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson();
}

bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

TEST(DeploymentSettingsTest, ReadsEverySetting) {
    QJsonObject object = complete();
    object["kazooApiPort"] = 9443;
    object["sipWebSocketPort"] = 7443;
    object["extraCaBundle"] = "/tmp/ca.pem";
    const DeploymentSettings settings = DeploymentSettings::parse(json(object), "test");
    EXPECT_EQ(settings.kazooApiHost, "api.example.test");
    EXPECT_EQ(settings.kazooApiPort, 9443);
    EXPECT_EQ(settings.dashboardUrl, QUrl("https://portal.example.test/"));
    EXPECT_EQ(settings.accountAliases, (QHash<QString, QString>{{"acme corp", "1234"}}));
    EXPECT_EQ(settings.cloudApiKey, "key");
    EXPECT_EQ(settings.sipWebSocketHost, "sip.example.test");
    EXPECT_EQ(settings.sipWebSocketPort, 7443);
    EXPECT_EQ(settings.extraCaBundlePath, "/tmp/ca.pem");

    const DeploymentSettings defaults = DeploymentSettings::parse(json(complete()), "test");
    EXPECT_EQ(defaults.kazooApiPort, 8443);
    EXPECT_EQ(defaults.sipWebSocketPort, 5065);
    EXPECT_EQ(defaults.extraCaBundlePath, std::nullopt);
    EXPECT_EQ(KazooApiSettings::fromDeployment(defaults).baseUrl,
              QUrl("https://api.example.test:8443/v2"));
}

TEST(DeploymentSettingsTest, EveryProblemNamesTheSettingAndTheFile) {
    struct Case {
        const char* key;
        QJsonValue value;  // undefined: left out
        const char* expected;
    };
    const Case cases[] = {
        {"kazooApiHost", QJsonValue::Undefined, "\"kazooApiHost\" is missing"},
        {"dashboardUrl", QJsonValue::Undefined, "\"dashboardUrl\" is missing"},
        {"accountAliases", QJsonValue::Undefined, "\"accountAliases\" is missing"},
        {"cloudApiKey", QJsonValue::Undefined, "\"cloudApiKey\" is missing"},
        {"sipWebSocketHost", QJsonValue::Undefined, "\"sipWebSocketHost\" is missing"},
        {"kazooApiHost", " ", "\"kazooApiHost\" must be a non-empty text"},
        {"kazooApiPort", "8443", "\"kazooApiPort\" must be a port number"},
        {"kazooApiPort", 70000, "\"kazooApiPort\" must be a port number"},
        {"sipWebSocketPort", 0, "\"sipWebSocketPort\" must be a port number"},
        {"dashboardUrl", "http://portal.example.test/", "\"dashboardUrl\" must be an https"},
        {"accountAliases", QJsonObject{{"acme", ""}}, "alias \"acme\" needs an account code"},
        {"extraCaBundle", 5, "\"extraCaBundle\" must be a file path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QJsonObject object = complete();
        if (c.value.isUndefined()) {
            object.remove(c.key);
        } else {
            object[c.key] = c.value;
        }
        try {
            DeploymentSettings::parse(json(object), "/etc/xdg/nembra/deployment.json");
            ADD_FAILURE() << "accepted";
        } catch (const DeploymentSettingsException& failure) {
            EXPECT_TRUE(failure.message().contains(c.expected)) << failure.what();
            EXPECT_TRUE(failure.message().contains("/etc/xdg/nembra/deployment.json"));
        }
    }
    EXPECT_THROW(DeploymentSettings::parse("not json", "x"), DeploymentSettingsException);
}

TEST(DeploymentSettingsTest, TheFirstFileFoundWins) {
    QTemporaryDir dir;
    const QString user = dir.filePath("user/nembra/deployment.json");
    const QString system = dir.filePath("system/nembra/deployment.json");
    QJsonObject systemSettings = complete();
    systemSettings["kazooApiHost"] = "system.example.test";
    ASSERT_TRUE(writeFile(system, json(systemSettings)));
    EXPECT_EQ(DeploymentSettings::loadFirst({user, system}).kazooApiHost, "system.example.test");
    ASSERT_TRUE(writeFile(user, json(complete())));
    EXPECT_EQ(DeploymentSettings::loadFirst({user, system}).kazooApiHost, "api.example.test");

    try {
        DeploymentSettings::loadFirst({dir.filePath("none.json")});
        ADD_FAILURE() << "found a file that is not there";
    } catch (const DeploymentSettingsException& failure) {
        EXPECT_TRUE(failure.message().contains("no settings file")) << failure.what();
    }
}

TEST(DeploymentSettingsTest, StandardCandidatesPutTheUserFirst) {
    const QStringList candidates = DeploymentSettings::standardCandidates();
    ASSERT_FALSE(candidates.isEmpty());
    EXPECT_EQ(candidates.first(),
              QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                  .filePath("nembra/deployment.json"));
    for (const QString& candidate : candidates) {
        EXPECT_TRUE(candidate.endsWith("/nembra/deployment.json")) << candidate.toStdString();
    }
}

TEST(DeploymentSettingsTest, ShippedFileIsComplete) {
    const QString shipped =
        QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../../../../deploy/deployment.json");
    const DeploymentSettings settings = DeploymentSettings::readFile(shipped);
    EXPECT_EQ(settings.kazooApiPort, 8443);
    EXPECT_EQ(settings.accountAliases.size(), 1);
    EXPECT_EQ(settings.cloudApiKey.size(), 39);
    EXPECT_EQ(settings.extraCaBundlePath, std::nullopt);
}

TEST(DeploymentSettingsTest, ExtraAuthorityBundle) {
    QTemporaryDir dir;
    DeploymentSettings settings = DeploymentSettings::parse(json(complete()), "test");
    settings.extraCaBundlePath = dir.filePath("missing.pem");
    EXPECT_THROW(KazooApiSettings::fromDeployment(settings), DeploymentSettingsException);
    ASSERT_TRUE(writeFile(dir.filePath("empty.pem"), "no certificate here"));
    settings.extraCaBundlePath = dir.filePath("empty.pem");
    EXPECT_THROW(KazooApiSettings::fromDeployment(settings), DeploymentSettingsException);
}

}  // namespace
}  // namespace nembra
