/*
 * Tests how the deployment settings are parsed from JSON, which defaults fill the gaps, how
 * problems are reported, and which settings file is used. Nearly all tests start from one minimal
 * valid object and change a key or two, so that a result can be put down to that change. Parsing
 * works on bytes plus a name for the messages, reading adds the file and its size limit, and
 * loading picks the first file that exists from a list. Some tests carry the result on into the
 * account service settings, where the base address is built and the extra certificate bundle is
 * opened.
 */
#include "lib/core/config/deployment_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "lib/features/account/data/kazoo/kazoo_api_settings.h"

namespace nembra {
namespace {

// Holds just the five required settings; leaving out any one of them makes parsing fail. Whatever
// a test finds beyond these is a default.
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

// Creates the parent folders first, since the candidate paths lie in subfolders that do not exist
// yet. A short write counts as a failure, because the number of bytes written is compared with the
// size.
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
    object["stunServer"] = "stun:stun.example.test:3478";
    object["queueEventHost"] = "queue.example.test";
    object["queueEventPort"] = 6443;
    object["conferenceApiUrl"] = "https://conference.example.test/";
    // The second argument only names the source in error messages; no file called "test" is
    // opened.
    const DeploymentSettings settings = DeploymentSettings::parse(json(object), "test");
    EXPECT_EQ(settings.kazooApiHost, "api.example.test");
    EXPECT_EQ(settings.kazooApiPort, 9443);
    EXPECT_EQ(settings.dashboardUrl, QUrl("https://portal.example.test/"));
    // Alias names are stored in lower case, while the account code is kept as written.
    EXPECT_EQ(settings.accountAliases, (QHash<QString, QString>{{"acme corp", "1234"}}));
    EXPECT_EQ(settings.cloudApiKey, "key");
    EXPECT_EQ(settings.sipWebSocketHost, "sip.example.test");
    EXPECT_EQ(settings.sipWebSocketPort, 7443);
    // Parsing just records the bundle's path. Whether the file exists comes out later, when the
    // account service settings are made from it.
    EXPECT_EQ(settings.extraCaBundlePath, "/tmp/ca.pem");
    EXPECT_EQ(settings.stunServer, "stun:stun.example.test:3478");
    EXPECT_EQ(settings.queueEventEndpoint(), QUrl("wss://queue.example.test:6443"));
    EXPECT_EQ(settings.conferenceApiUrl, QUrl("https://conference.example.test/"));

    const DeploymentSettings defaults = DeploymentSettings::parse(json(complete()), "test");
    EXPECT_EQ(defaults.kazooApiPort, 8443);
    EXPECT_EQ(defaults.sipWebSocketPort, 5065);
    EXPECT_EQ(defaults.extraCaBundlePath, std::nullopt);
    EXPECT_EQ(defaults.stunServer, std::nullopt);
    // An explicitly empty server stays an empty text and does not become an absent one, so code
    // that reads it can tell the two apart.
    QJsonObject noStun = complete();
    noStun["stunServer"] = "";
    EXPECT_EQ(DeploymentSettings::parse(json(noStun), "test").stunServer, QString());
    EXPECT_EQ(defaults.queueEventEndpoint(), std::nullopt);
    EXPECT_EQ(defaults.conferenceApiUrl, std::nullopt);
    // The host alone turns the queue endpoint on, with port 5443 filled in. Without a host there
    // is no endpoint.
    QJsonObject hostOnly = complete();
    hostOnly["queueEventHost"] = "queue.example.test";
    EXPECT_EQ(DeploymentSettings::parse(json(hostOnly), "test").queueEventEndpoint(),
              QUrl("wss://queue.example.test:5443"));
    // The base address is put together from the host, the default port 8443 and the fixed path
    // /v2.
    EXPECT_EQ(KazooApiSettings::fromDeployment(defaults).baseUrl,
              QUrl("https://api.example.test:8443/v2"));
}

TEST(DeploymentSettingsTest, CloudServicesDefaultToThePublicOnes) {
    const DeploymentSettings defaults = DeploymentSettings::parse(json(complete()), "test");
    EXPECT_EQ(defaults.cloudServices.identity, QUrl("https://identitytoolkit.googleapis.com"));
    EXPECT_EQ(defaults.cloudServices.documents, QUrl("https://firestore.googleapis.com"));
    // The function address is the one checked here that has no public default: it stays absent
    // until it is configured.
    EXPECT_EQ(defaults.cloudServices.function, std::nullopt);

    // Each service has a port of its own, so two addresses swapped while parsing would be noticed.
    QJsonObject object = complete();
    object["cloudIdentityUrl"] = "https://127.0.0.1:9001";
    object["cloudTokenUrl"] = "https://127.0.0.1:9002";
    object["cloudDocumentsUrl"] = "https://127.0.0.1:9003";
    object["cloudStorageUrl"] = "https://127.0.0.1:9004";
    object["cloudFunctionUrl"] = "https://127.0.0.1:9005/bootstrapAccount";
    const DeploymentSettings local = DeploymentSettings::parse(json(object), "test");
    EXPECT_EQ(local.cloudServices.identity, QUrl("https://127.0.0.1:9001"));
    EXPECT_EQ(local.cloudServices.token, QUrl("https://127.0.0.1:9002"));
    EXPECT_EQ(local.cloudServices.documents, QUrl("https://127.0.0.1:9003"));
    EXPECT_EQ(local.cloudServices.storage, QUrl("https://127.0.0.1:9004"));
    EXPECT_EQ(local.cloudServices.function, QUrl("https://127.0.0.1:9005/bootstrapAccount"));
}

TEST(DeploymentSettingsTest, EveryProblemNamesTheSettingAndTheFile) {
    // One broken setting: the key, the value put in its place and a piece of the message it must
    // produce.
    struct Case {
        const char* key;
        QJsonValue value;  // undefined: left out
        const char* expected;
    };
    // The port cases cover a number given as text, one above 65535 and zero. An optional setting
    // is checked whenever it is present: a queue port of 0 is refused although no queue host is
    // set. An empty queue host is an error as well, unlike an empty STUN server, which is
    // accepted.
    const Case cases[] = {
        {"kazooApiHost", QJsonValue::Undefined, "\"kazooApiHost\" is missing"},
        {"dashboardUrl", QJsonValue::Undefined, "\"dashboardUrl\" is missing"},
        {"accountAliases", QJsonValue::Undefined, "\"accountAliases\" is missing"},
        {"cloudApiKey", QJsonValue::Undefined, "\"cloudApiKey\" is missing"},
        {"sipWebSocketHost", QJsonValue::Undefined, "\"sipWebSocketHost\" is missing"},
        {"kazooApiHost", " ", "\"kazooApiHost\" must be a non-empty text"},
        {"kazooApiHost", "http://api.example.test", "\"kazooApiHost\" must be an https"},
        {"kazooApiHost", "wss://api.example.test", "\"kazooApiHost\" must be an https"},
        {"kazooApiPort", "8443", "\"kazooApiPort\" must be a port number"},
        {"kazooApiPort", 70000, "\"kazooApiPort\" must be a port number"},
        {"sipWebSocketPort", 0, "\"sipWebSocketPort\" must be a port number"},
        {"dashboardUrl", "http://portal.example.test/", "\"dashboardUrl\" must be an https"},
        {"accountAliases", QJsonObject{{"acme", ""}}, "alias \"acme\" needs an account code"},
        {"extraCaBundle", 5, "\"extraCaBundle\" must be a file path"},
        {"stunServer", "turn:relay.example.test", "\"stunServer\" must be a stun: address"},
        {"stunServer", 19302, "\"stunServer\" must be a stun: address"},
        {"queueEventHost", "", "\"queueEventHost\" must be a non-empty text"},
        {"queueEventPort", 0, "\"queueEventPort\" must be a port number"},
        {"conferenceApiUrl", "http://c.example.test", "\"conferenceApiUrl\" must be an https"},
        {"cloudStorageUrl", "http://storage.test", "\"cloudStorageUrl\" must be an https"},
        {"cloudFunctionUrl", 3, "\"cloudFunctionUrl\" must be an https"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts again from valid settings in each round, so the changed key is the only possible
        // cause of the failure.
        QJsonObject object = complete();
        if (c.value.isUndefined()) {
            object.remove(c.key);
        } else {
            object[c.key] = c.value;
        }
        try {
            DeploymentSettings::parse(json(object), "/etc/xdg/nembra/deployment.json");
            // Reached only if parsing did not throw. ADD_FAILURE does not end the test, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const DeploymentSettingsException& failure) {
            // Compares a part of the message, which leaves the rest of the wording free to change.
            // The file name must be in there too, as several candidate files may exist on one
            // machine.
            EXPECT_TRUE(failure.message().contains(c.expected)) << failure.what();
            EXPECT_TRUE(failure.message().contains("/etc/xdg/nembra/deployment.json"));
        }
    }
    // Input that is not JSON at all gives the same exception type as a bad setting, so callers
    // need only one handler.
    EXPECT_THROW(DeploymentSettings::parse("not json", "x"), DeploymentSettingsException);
}

TEST(DeploymentSettingsTest, AccountServiceGivenAsHttpsAddress) {
    QJsonObject object = complete();
    // A full https address is accepted in place of a bare host name and is split up: the host
    // loses its scheme, and the port in the address replaces the default 8443.
    object["kazooApiHost"] = "https://api.example.test:9443";
    const DeploymentSettings settings = DeploymentSettings::parse(json(object), "test");
    EXPECT_EQ(settings.kazooApiHost, "api.example.test");
    EXPECT_EQ(settings.kazooApiPort, 9443);
    EXPECT_EQ(KazooApiSettings::fromDeployment(settings).baseUrl,
              QUrl("https://api.example.test:9443/v2"));
}

TEST(DeploymentSettingsTest, RefusesAFileAboveOneMegabyte) {
    // 1,048,576 spaces plus the settings go past the limit however short the settings are. JSON
    // permits white space at the end, so size is the only possible reason for the refusal.
    QTemporaryDir dir;
    const QString path = dir.filePath("nembra/deployment.json");
    // Valid settings, padded with white space past the limit.
    ASSERT_TRUE(writeFile(path, json(complete()) + QByteArray(1024 * 1024, ' ')));
    try {
        DeploymentSettings::readFile(path);
        ADD_FAILURE() << "accepted";
    } catch (const DeploymentSettingsException& failure) {
        EXPECT_TRUE(failure.message().contains("larger than 1 MB")) << failure.what();
        EXPECT_TRUE(failure.message().contains(path)) << failure.what();
    }
    // The same settings without the padding replace the file and load, which shows that the
    // content was never the problem.
    ASSERT_TRUE(writeFile(path, json(complete())));
    EXPECT_EQ(DeploymentSettings::readFile(path).kazooApiHost, "api.example.test");
}

TEST(DeploymentSettingsTest, TheFirstFileFoundWins) {
    QTemporaryDir dir;
    const QString user = dir.filePath("user/nembra/deployment.json");
    const QString system = dir.filePath("system/nembra/deployment.json");
    QJsonObject systemSettings = complete();
    systemSettings["kazooApiHost"] = "system.example.test";
    ASSERT_TRUE(writeFile(system, json(systemSettings)));
    // The user's file does not exist yet, so the search moves on to the next candidate without an
    // error.
    EXPECT_EQ(DeploymentSettings::loadFirst({user, system}).kazooApiHost, "system.example.test");
    ASSERT_TRUE(writeFile(user, json(complete())));
    // Now both files exist and the earlier one is used. The order of the list decides, so callers
    // must put the file with the highest priority first.
    EXPECT_EQ(DeploymentSettings::loadFirst({user, system}).kazooApiHost, "api.example.test");

    try {
        // When no candidate exists, loading throws; it does not fall back to built-in settings, as
        // the required ones have no default.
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
    // The folders after the first depend on the machine, so only the common ending of each path is
    // checked.
    for (const QString& candidate : candidates) {
        EXPECT_TRUE(candidate.endsWith("/nembra/deployment.json")) << candidate.toStdString();
    }
}

TEST(DeploymentSettingsTest, ShippedFileIsComplete) {
    // Four levels up from this test's folder is the root of the project, so moving the test to
    // another depth breaks the path.
    const QString shipped =
        QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../../../../deploy/deployment.json");
    const DeploymentSettings settings = DeploymentSettings::readFile(shipped);
    // These values mirror the shipped file: a changed port, alias count or queue host there has to
    // be changed here as well. For the key, only its length is compared.
    EXPECT_EQ(settings.kazooApiPort, 8443);
    EXPECT_EQ(settings.accountAliases.size(), 1);
    EXPECT_EQ(settings.cloudApiKey.size(), 39);
    EXPECT_EQ(settings.extraCaBundlePath, std::nullopt);
    EXPECT_EQ(settings.queueEventEndpoint(), QUrl("wss://queue.nembra.example:5443"));
    EXPECT_TRUE(settings.conferenceApiUrl);
}

TEST(DeploymentSettingsTest, ExtraAuthorityBundle) {
    QTemporaryDir dir;
    DeploymentSettings settings = DeploymentSettings::parse(json(complete()), "test");
    // The path is set after parsing, and the exception comes from the conversion, which is the
    // step that reads the bundle.
    settings.extraCaBundlePath = dir.filePath("missing.pem");
    EXPECT_THROW(KazooApiSettings::fromDeployment(settings), DeploymentSettingsException);
    // A readable file without a certificate is refused just like a missing one, so a wrong bundle
    // shows up here and not as a failed connection later.
    ASSERT_TRUE(writeFile(dir.filePath("empty.pem"), "no certificate here"));
    settings.extraCaBundlePath = dir.filePath("empty.pem");
    EXPECT_THROW(KazooApiSettings::fromDeployment(settings), DeploymentSettingsException);
}

}  // namespace
}  // namespace nembra
