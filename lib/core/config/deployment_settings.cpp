/*
 * Turns a JSON settings file into a checked DeploymentSettings, or throws. The search takes the
 * first candidate that is a file, the reader loads it under a size limit, and the parser fills the
 * fields through small helpers. These treat an absent key and a null alike, as a default or as an
 * error depending on the setting, and refuse a value of the wrong kind with the file and key in
 * the text. The first problem ends the parse, so a caller gets a complete result or none.
 */
#include "lib/core/config/deployment_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace nembra {

namespace {

const QString kFileName = QStringLiteral("nembra/deployment.json");
// A settings file is a few kilobytes; anything near this is not one, and is not read.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

[[noreturn]] void fail(const QString& origin, const QString& what) {
    throw DeploymentSettingsException(
        QStringLiteral("Deployment settings %1: %2").arg(origin, what));
}

QString requiredText(const QJsonObject& root, const QString& key, const QString& origin) {
    const QJsonValue value = root.value(key);
    if (value.isUndefined() || value.isNull()) {
        fail(origin, QStringLiteral("the setting \"%1\" is missing.").arg(key));
    }
    // A value that is not a string converts to an empty text, so a number or an object ends in the
    // same error as a blank one.
    const QString text = value.toString().trimmed();
    if (!value.isString() || text.isEmpty()) {
        fail(origin, QStringLiteral("the setting \"%1\" must be a non-empty text.").arg(key));
    }
    return text;
}

int portOf(const QJsonObject& root, const QString& key, int defaultPort, const QString& origin) {
    const QJsonValue value = root.value(key);
    if (value.isUndefined() || value.isNull()) {
        return defaultPort;
    }
    const double number = value.toDouble(-1);
    // A quoted "8443" is refused because it is not a JSON number, and 8443.5 because it differs
    // from its whole part, 8443.
    if (!value.isDouble() || number != static_cast<int>(number) || number < 1 || number > 65535) {
        fail(origin, QStringLiteral("the setting \"%1\" must be a port number.").arg(key));
    }
    return static_cast<int>(number);
}

QUrl httpsOf(const QJsonObject& root, const QString& key, const QString& origin) {
    // Strict mode refuses malformed addresses that QUrl's default tolerant mode would try to
    // repair. The scheme comparison below can be exact because QUrl stores schemes in lower case.
    const QUrl url(requiredText(root, key, origin), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        fail(origin, QStringLiteral("the setting \"%1\" must be an https address.").arg(key));
    }
    return url;
}

// The account service's host: a bare host name, or an https address whose host (and port, when
// it names one) is taken. Any other address, a plain http one above all, is refused.
void readKazooApiAddress(const QJsonObject& root, const QString& origin,
                         DeploymentSettings& settings) {
    const QString text = requiredText(root, QStringLiteral("kazooApiHost"), origin);
    if (!text.contains(QLatin1String("://"))) {
        settings.kazooApiHost = text;
        return;
    }
    const QUrl url = httpsOf(root, QStringLiteral("kazooApiHost"), origin);
    settings.kazooApiHost = url.host();
    settings.kazooApiPort = url.port(settings.kazooApiPort);
}

// Lets optional settings reuse the strict helpers: absent or null skips the setting, while
// anything else, even an empty text, has to pass the full check.
bool isPresent(const QJsonObject& root, const QString& key) {
    const QJsonValue value = root.value(key);
    return !value.isUndefined() && !value.isNull();
}

QHash<QString, QString> aliasesOf(const QJsonObject& root, const QString& origin) {
    const QJsonValue value = root.value(QStringLiteral("accountAliases"));
    if (value.isUndefined() || value.isNull()) {
        fail(origin, QStringLiteral("the setting \"accountAliases\" is missing."));
    }
    if (!value.isObject()) {
        fail(origin, QStringLiteral("the setting \"accountAliases\" must be an object."));
    }
    QHash<QString, QString> aliases;
    const QJsonObject table = value.toObject();
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
        const QString code = entry.value().toString().trimmed();
        if (!entry.value().isString() || code.isEmpty()) {
            fail(
                origin,
                QStringLiteral("the account alias \"%1\" needs an account code.").arg(entry.key()));
        }
        // Keys are stored in lower case, so a lookup has to lower-case the name too. "Sales" and
        // "sales" become one alias, and the entry visited later replaces the earlier.
        aliases.insert(entry.key().toLower(), code);
    }
    return aliases;
}

// An optional https address.
std::optional<QUrl> optionalHttpsUrl(const QJsonObject& root, const QString& key,
                                     const QString& origin) {
    const QJsonValue value = root.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    // A blank text does not count as absent: it makes an empty QUrl, which is invalid, and so
    // fails below.
    const QUrl url(value.toString().trimmed(), QUrl::StrictMode);
    if (!value.isString() || !url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host().isEmpty()) {
        fail(origin, QStringLiteral("the setting \"%1\" must be an https address.").arg(key));
    }
    return url;
}

DeploymentSettings::CloudServices cloudServicesOf(const QJsonObject& root, const QString& origin) {
    DeploymentSettings::CloudServices services;
    // Each key is paired with the field it may overwrite. The fields already hold the public
    // origins, so an absent key leaves its default standing.
    const std::pair<const char*, QUrl*> origins[] = {{"cloudIdentityUrl", &services.identity},
                                                     {"cloudTokenUrl", &services.token},
                                                     {"cloudDocumentsUrl", &services.documents},
                                                     {"cloudStorageUrl", &services.storage}};
    for (const auto& [key, target] : origins) {
        if (const std::optional<QUrl> url = optionalHttpsUrl(root, QLatin1String(key), origin)) {
            *target = *url;
        }
    }
    // Unlike the four origins this has no default here; none is passed on to the reader of the
    // settings.
    services.function = optionalHttpsUrl(root, QStringLiteral("cloudFunctionUrl"), origin);
    return services;
}

}  // namespace

// toStdString encodes as UTF-8, which message() relies on when it decodes what().
DeploymentSettingsException::DeploymentSettingsException(const QString& message)
    : std::runtime_error(message.toStdString()) {}

DeploymentSettings DeploymentSettings::parse(const QByteArray& json, const QString& origin) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON is not enough: a top-level array is refused as well, since the settings are
    // looked up by key.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        fail(origin, QStringLiteral("the file is not a JSON object."));
    }
    const QJsonObject root = document.object();
    DeploymentSettings settings;
    // Must come before the address is read, which may replace this port with the one in an https
    // address.
    settings.kazooApiPort = portOf(root, QStringLiteral("kazooApiPort"),
                                   DeploymentSettings::kDefaultKazooApiPort, origin);
    readKazooApiAddress(root, origin, settings);
    settings.dashboardUrl = httpsOf(root, QStringLiteral("dashboardUrl"), origin);
    settings.accountAliases = aliasesOf(root, origin);
    settings.cloudApiKey = requiredText(root, QStringLiteral("cloudApiKey"), origin);
    settings.sipWebSocketHost = requiredText(root, QStringLiteral("sipWebSocketHost"), origin);
    settings.sipWebSocketPort = portOf(root, QStringLiteral("sipWebSocketPort"),
                                       DeploymentSettings::kDefaultSipWebSocketPort, origin);
    const QJsonValue bundle = root.value(QStringLiteral("extraCaBundle"));
    // A blank text leaves the path at none, the same as an absent key; only a value of another
    // type is an error.
    if (bundle.isString() && !bundle.toString().trimmed().isEmpty()) {
        settings.extraCaBundlePath = bundle.toString().trimmed();
    } else if (!bundle.isUndefined() && !bundle.isNull() && !bundle.isString()) {
        fail(origin, QStringLiteral("the setting \"extraCaBundle\" must be a file path."));
    }
    const QJsonValue stun = root.value(QStringLiteral("stunServer"));
    // A blank text is stored as an empty string instead of being dropped, because none and empty
    // mean different things for this field. A text without the "stun:" prefix, or a value that is
    // not a text, fails.
    if (stun.isString() &&
        (stun.toString().trimmed().isEmpty() || stun.toString().trimmed().startsWith(u"stun:"))) {
        settings.stunServer = stun.toString().trimmed();
    } else if (!stun.isUndefined() && !stun.isNull()) {
        fail(origin,
             QStringLiteral("the setting \"stunServer\" must be a stun: address or empty."));
    }
    if (isPresent(root, QStringLiteral("queueEventHost"))) {
        settings.queueEventHost = requiredText(root, QStringLiteral("queueEventHost"), origin);
    }
    // Checked even when no queue host is set, so a bad port fails the whole file although
    // queueEventEndpoint would not use it.
    settings.queueEventPort =
        portOf(root, QStringLiteral("queueEventPort"), kDefaultQueueEventPort, origin);
    if (isPresent(root, QStringLiteral("helpUrl"))) {
        settings.helpUrl = httpsOf(root, QStringLiteral("helpUrl"), origin);
    }
    if (isPresent(root, QStringLiteral("conferenceApiUrl"))) {
        settings.conferenceApiUrl = httpsOf(root, QStringLiteral("conferenceApiUrl"), origin);
    }
    settings.cloudServices = cloudServicesOf(root, origin);
    return settings;
}

std::optional<QUrl> DeploymentSettings::queueEventEndpoint() const {
    if (!queueEventHost) {
        return std::nullopt;
    }
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(*queueEventHost);
    url.setPort(queueEventPort);
    return url;
}

DeploymentSettings DeploymentSettings::readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QDir::toNativeSeparators(path), QStringLiteral("the file cannot be read."));
    }
    // Read one byte past the limit, so a file that grows or does not tell its size is caught too.
    const QByteArray content = file.read(kMaxFileBytes + 1);
    // A file of exactly 1048576 bytes passes; with one byte more the read returns 1048577 bytes
    // and is refused before any parsing.
    if (content.size() > kMaxFileBytes) {
        fail(QDir::toNativeSeparators(path),
             QStringLiteral("the file is larger than 1 MB, which no settings file is."));
    }
    return parse(content, QDir::toNativeSeparators(path));
}

DeploymentSettings DeploymentSettings::loadFirst(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        // A folder or a dangling link of this name is passed over. Once a file is found the choice
        // is final: if it cannot be read or parsed, the exception leaves this loop and later
        // candidates are not tried, so a broken user file is reported and not hidden by the
        // system's.
        if (QFileInfo(candidate).isFile()) {
            return readFile(candidate);
        }
    }
    // An empty list leaves nothing to join, so the text then names the relative file name.
    throw DeploymentSettingsException(
        QStringLiteral("Deployment settings: no settings file was found (looked for %1).")
            .arg(candidates.isEmpty() ? kFileName : candidates.join(QStringLiteral(", "))));
}

QStringList DeploymentSettings::standardCandidates() {
    QStringList candidates;
    // GenericConfigLocation lists the user's folder first, then the system's.
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        const QString candidate = QDir(folder).filePath(kFileName);
        // A folder listed twice gives one candidate at its first place, which keeps the order of
        // precedence and the error text free of repeats.
        if (!candidates.contains(candidate)) {
            candidates.append(candidate);
        }
    }
    return candidates;
}

}  // namespace nembra
