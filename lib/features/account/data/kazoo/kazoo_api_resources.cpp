// The REST resources of the account service: which requests each operation makes and how the
// answers become the application's records.

#include <QJsonArray>
#include <QJsonDocument>
#include <set>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/network/http_transport_failure.h"
#include "lib/features/account/data/kazoo/kazoo_api.h"
#include "lib/features/account/data/kazoo/kazoo_credentials.h"
#include "lib/features/account/data/kazoo/kazoo_http_client.h"
#include "lib/features/account/data/kazoo/kazoo_json.h"
#include "lib/features/account/data/kazoo/kazoo_path.h"
#include "lib/features/account/data/session_store/secure_session_store.h"
#include "lib/features/auth/domain/name_initials.h"

namespace nembra {

namespace {

using kazoo::asMap;
using kazoo::nullableText;
using kazoo::requiredText;
using kazoo::segment;
using kazoo::text;

// The label by which the service's voicemail history knows this kind of client.
const QString kClientKindLabel = QStringLiteral("nembra-desktop");

// Base of the account-scoped paths here. Each id passes through segment() on its own while the
// slashes stay literal, so add a new id the same way instead of joining raw text. The result
// begins with "/" because the base URL ends without one.
QString accountPath(const QString& accountId) {
    return QStringLiteral("/accounts/") + segment(accountId);
}

QString userPath(const QString& accountId, const QString& userId) {
    return accountPath(accountId) + QStringLiteral("/users/") + segment(userId);
}

QString messagesPath(const QString& accountId, const QString& boxId) {
    return accountPath(accountId) + QStringLiteral("/vmboxes/") + segment(boxId) +
           QStringLiteral("/messages");
}

// messageId is the value voicemailFrom() put in VoicemailMessage::id, so the choice made there
// between media_id and id decides which address is asked for here.
QString messagePath(const QString& accountId, const QString& boxId, const QString& messageId) {
    return messagesPath(accountId, boxId) + QLatin1Char('/') + segment(messageId);
}

QString queueRecipientPath(const QString& accountId, const QString& userId) {
    return accountPath(accountId) + QStringLiteral("/qubicle_recipients/") + segment(userId);
}

// Puts a request payload under "data", the same key from which the answers are read. The body
// builders below already call this, so their results must not be wrapped a second time.
QJsonObject wrapped(const QJsonObject& payload) {
    return QJsonObject{{QStringLiteral("data"), payload}};
}

QJsonArray items(const QJsonObject& listing) {
    return kazoo::dataList(listing);
}

// A missing, null or scalar value counts as empty, as do [] and {}. Arrays and objects are both
// accepted, so a filled collection of either shape is noticed.
bool isNonEmptyCollection(const QJsonValue& value) {
    return (value.isArray() && !value.toArray().isEmpty()) ||
           (value.isObject() && !value.toObject().isEmpty());
}

// The displayed name falls back in steps: first and last name, then username, then "Unknown user".
// The outer trim removes the joining space when one half is blank, so "Ada" with no last name
// gives "Ada", and two blanks give an empty string that starts the fallback. The initials come
// from the name finally chosen.
Contact contactFrom(const QJsonObject& user) {
    const QString first = text(user.value(QStringLiteral("first_name"))).trimmed();
    const QString last = text(user.value(QStringLiteral("last_name"))).trimmed();
    QString name = (first + QLatin1Char(' ') + last).trimmed();
    if (name.isEmpty()) {
        name = nullableText(user.value(QStringLiteral("username")))
                   .value_or(QStringLiteral("Unknown user"));
    }
    return Contact({
        .id = requiredText(user, QStringLiteral("id")),
        .name = name,
        .extension = text(user.value(QStringLiteral("presence_id"))),
        .initials = initialsOf(name),
        .email = text(user.value(QStringLiteral("email"))),
    });
}

VoicemailMessage voicemailFrom(const QJsonObject& message) {
    QString name = text(message.value(QStringLiteral("caller_id_name"))).trimmed();
    if (name.isEmpty()) {
        name = QStringLiteral("Unknown Caller");
    }
    // media_id is preferred, and id is demanded only when media_id is absent. The outcome is the
    // key that the folder, delete, transcription and audio operations later send back.
    const std::optional<QString> mediaId = nullableText(message.value(QStringLiteral("media_id")));
    return VoicemailMessage({
        .id = mediaId ? *mediaId : requiredText(message, QStringLiteral("id")),
        .name = name,
        .extension = nullableText(message.value(QStringLiteral("caller_id_number")))
                         .value_or(QStringLiteral("Unknown")),
        .initials = initialsOf(name),
        .transcript = text(
            asMap(message.value(QStringLiteral("transcription"))).value(QStringLiteral("text"))),
        .folder =
            nullableText(message.value(QStringLiteral("folder"))).value_or(QStringLiteral("new")),
        .timestamp = kazoo::nullableInt(message.value(QStringLiteral("timestamp"))),
        .durationMs = kazoo::nullableInt(message.value(QStringLiteral("length"))),
    });
}

QJsonObject recoveryBody(const QString& username, const QString& accountName,
                         const QUrl& dashboard) {
    return wrapped({
        {QStringLiteral("username"), username},
        {QStringLiteral("account_name"), accountName},
        {QStringLiteral("ui_url"), dashboard.toString()},
        {QStringLiteral("ui_metadata"),
         QJsonObject{{QStringLiteral("version"), QStringLiteral("4.3.0")},
                     {QStringLiteral("ui"), QStringLiteral("monster-ui")},
                     {QStringLiteral("origin"), QStringLiteral("auth")}}},
    });
}

// The service takes a list of messages, but one id is sent at a time. That is why
// updateVoicemailFolder() can judge the answer by looking for that single id.
QJsonObject folderChangeBody(const QString& folder, const QString& messageId) {
    return wrapped({
        {QStringLiteral("messages"), QJsonArray{messageId}},
        {QStringLiteral("folder"), folder},
        {QStringLiteral("ui_metadata"),
         QJsonObject{{QStringLiteral("version"), QStringLiteral("kolvane")},
                     {QStringLiteral("ui"), kClientKindLabel},
                     {QStringLiteral("origin"), QStringLiteral("voicemails")}}},
    });
}

// Only a login carries restore_state; a logout sends nothing but its action.
QJsonObject queueSessionBody(bool login) {
    return wrapped(login ? QJsonObject{{QStringLiteral("action"), QStringLiteral("login")},
                                       {QStringLiteral("restore_state"), true}}
                         : QJsonObject{{QStringLiteral("action"), QStringLiteral("logout")}});
}

// The comparison is exact, so only "away" in lower case gets the additional, empty "reason" key.
// Other statuses are sent with "status" alone.
QJsonObject queueStatusBody(const QString& status) {
    QJsonObject payload{{QStringLiteral("status"), status}};
    if (status == QLatin1String("away")) {
        payload.insert(QStringLiteral("reason"), QString());
    }
    return wrapped(payload);
}

KazooQuery ownerQuery(const QString& userId) {
    return {{QStringLiteral("filter_owner_id"), userId}};
}

// The listing is narrowed to enabled softphones owned by this user, so getDevices() needs no
// filtering of its own. "true" is text because query values are strings.
KazooQuery softphoneDevicesQuery(const QString& userId) {
    return {{QStringLiteral("filter_owner_id"), userId},
            {QStringLiteral("filter_device_type"), QStringLiteral("softphone")},
            {QStringLiteral("filter_enabled"), QStringLiteral("true")}};
}

KazooQuery mainCallflowQuery(const QString& userId) {
    return {{QStringLiteral("filter_owner_id"), userId},
            {QStringLiteral("filter_type"), QStringLiteral("mainUserCallflow")}};
}

// acceptEveryStatus makes refusals such as 404 come back as an ordinary answer, which
// recoveryResultOf() needs because it reads both the status and the body.
HttpCall recoveryCall(const QUrl& url, const QJsonObject& body) {
    HttpHeaders headers = jsonRequestHeaders();
    return HttpCall{
        .method = QByteArrayLiteral("PUT"),
        .url = url,
        .headers = headers,
        .body = QJsonDocument(body).toJson(QJsonDocument::Compact),
        .acceptEveryStatus = true,
    };
}

// Searches the whole serialised object rather than one field, so the words are found at any depth
// and in keys as well as values. A body that was not a JSON object arrives here as {} and never
// matches.
bool mentionsNotFound(const QJsonObject& body) {
    const QString lowered =
        QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)).toLower();
    return lowered.contains(QStringLiteral("not_found")) ||
           lowered.contains(QStringLiteral("not found"));
}

// Sorts a recovery answer into sent, notFound or an exception. Status 200 with a clean object is
// sent; 200 with "status":"error" and "not_found" somewhere in the body is notFound; 404 is
// notFound whatever the body says. 429, 500, and a 200 whose body is not JSON all throw
// recoveryUnavailable.
PasswordRecoveryResult recoveryResultOf(const HttpAnswer& answer) {
    const int status = answer.status;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    const QJsonObject body = document.object();
    // A 2xx status alone is not enough, because the service can report an error inside a
    // successful answer. The body must be an object, its "status" must not be "error", and it must
    // hold no "error" text.
    const bool success = status >= 200 && status <= 299 && document.isObject() &&
                         text(body.value(QStringLiteral("status"))) != QLatin1String("error") &&
                         !nullableText(body.value(QStringLiteral("error")));
    if (success) {
        return PasswordRecoveryResult::sent;
    }
    // A client-side refusal (other than a timeout or a rate limit) means the service will not
    // send a recovery mail for these names; an answer below 400 says so only in its body.
    const bool clientSide = status != 408 && status != 429 && status <= 499;
    if (clientSide && (status >= 400 || mentionsNotFound(body))) {
        return PasswordRecoveryResult::notFound;
    }
    throw KazooApiException::recoveryUnavailable(status);
}

}  // namespace

// Signs in, stores the session and then fills it from the account, user and mailbox records. It
// takes its credentials by value, since a coroutine outlives the caller's expression once it
// suspends. A failure in refreshUserSession() fails the whole call, although the session has been
// written by then.
QCoro::Task<UserSession> KazooApi::authenticate(LoginCredentials credentials) {
    // Registered before anything else so that no later log entry can be written ahead of the
    // redactor knowing these values. The normalised forms and the hash do not exist yet and are
    // registered as soon as they do.
    log_.redactor().registerSecrets(
        {credentials.username(), credentials.password(), credentials.accountName()});
    // Each sign-in takes the next number. Another authenticate() may raise the counter while this
    // one is suspended, which is what the ensureGeneration() calls around the store write look
    // for.
    const qint64 generation = ++authenticationGeneration_;

    const QString username = credentials.username().trimmed();
    const QString accountName =
        kazoo::normalizeAccountName(credentials.accountName().trimmed(), settings_.accountAliases);
    // The hash uses the trimmed username but the password exactly as typed, since spaces may
    // belong to it. From here on the hash stands in for the password, both in the request and in
    // the store.
    const QString hash = kazoo::credentialsHash(username, credentials.password());
    log_.redactor().registerSecrets({username, accountName, hash});

    QJsonObject answer;
    // The failure is carried out of the handler and dealt with below it. Only transport failures
    // take this route; any other exception from putUserAuth() passes through unlogged and
    // unmapped.
    std::optional<HttpTransportFailure> failure;
    try {
        answer = co_await putUserAuth(accountName, hash);
    } catch (const HttpTransportFailure& caught) {
        failure = caught;
    }
    if (failure) {
        log_.error(LogSource::network, QStringLiteral("kazoo_api.authenticate"), *failure);
        throw mapTransportError(*failure, true);
    }

    // The token sits at the top level of the answer, while the ids sit under "data". All three are
    // read before the store is touched, so an exception raised while reading them leaves the
    // stored session as it was.
    const QString token = requiredText(answer, QStringLiteral("auth_token"));
    const QJsonObject data = asMap(answer.value(QStringLiteral("data")));
    const QString accountId = requiredText(data, QStringLiteral("account_id"));
    const QString ownerId = requiredText(data, QStringLiteral("owner_id"));
    const QJsonObject userInfo = asMap(data.value(QStringLiteral("user_info")));

    ensureGeneration(generation);
    co_await secureStore_.writeSession(token, accountName, hash);
    // Checked again because writeSession() suspends, and a newer sign-in may have begun in the
    // meantime.
    ensureGeneration(generation);

    const UserSession session({
        .userId = ownerId,
        .accountId = accountId,
        .accountName = accountName,
        .username = username,
        .firstName = text(userInfo.value(QStringLiteral("first_name"))),
        .lastName = text(userInfo.value(QStringLiteral("last_name"))),
        .isAdmin = text(userInfo.value(QStringLiteral("priv_level"))) == QLatin1String("admin"),
    });
    co_return co_await refreshUserSession(session);
}

// Builds a new session from the old one plus three fresh answers. It does not write to the secure
// store, and a failure of any of the three requests ends the refresh without a partial result.
QCoro::Task<UserSession> KazooApi::refreshUserSession(UserSession session) {
    // QCoro tasks start running when they are created, so the three requests overlap and the
    // awaits below only collect them. Writing co_await directly on each call would make them run
    // one after another.
    auto readingAccount = request(accountPath(session.accountId()), reading());
    auto readingUser = request(userPath(session.accountId(), session.userId()), reading());
    auto readingBoxes =
        requestAllPages(accountPath(session.accountId()) + QStringLiteral("/vmboxes"),
                        ownerQuery(session.userId()));
    const QJsonObject account = kazoo::dataMap(co_await readingAccount);
    const QJsonObject user = kazoo::dataMap(co_await readingUser);
    const QJsonArray boxes = items(co_await readingBoxes);

    // Names keep their old value when the user record has none. Agent, queue and caller-id fields
    // are copied over because none of these requests supplies them; leaving one out would reset it
    // on each refresh. Realm and presence id have no such fallback and become empty if the records
    // lack them. Designated initialisers must follow the declaration order of the fields.
    UserSession::Fields fields{
        .userId = session.userId(),
        .accountId = session.accountId(),
        .accountName = session.accountName(),
        .username = session.username(),
        .firstName =
            nullableText(user.value(QStringLiteral("first_name"))).value_or(session.firstName()),
        .lastName =
            nullableText(user.value(QStringLiteral("last_name"))).value_or(session.lastName()),
        .isAdmin =
            nullableText(user.value(QStringLiteral("priv_level"))) == QStringLiteral("admin") ||
            session.isAdmin(),
        .dndEnabled =
            asMap(user.value(QStringLiteral("do_not_disturb"))).value(QStringLiteral("enabled")) ==
            QJsonValue(true),
        .isAgent = session.isAgent(),
        .queueStatus = session.queueStatus(),
        .queueSessionStartedAt = session.queueSessionStartedAt(),
        .callerIdNumber = session.callerIdNumber(),
        .callerIdOptions = session.callerIdOptions(),
        .realm = nullableText(account.value(QStringLiteral("realm"))),
        .presenceId = nullableText(user.value(QStringLiteral("presence_id"))),
        .voicemailBoxId =
            boxes.isEmpty() ? std::nullopt : nullableText(asMap(boxes.first()).value("id")),
    };
    co_return UserSession(std::move(fields));
}

// The answer's content is dropped: returning normally means the session was accepted, and a
// refusal reaches the caller as the exception thrown by request().
QCoro::Task<> KazooApi::validateSession() {
    co_await request(QStringLiteral("/token_auth"), reading());
}

QCoro::Task<PasswordRecoveryResult> KazooApi::requestPasswordRecovery(QString accountName,
                                                                      QString username) {
    // Both names are lowered here, unlike in authenticate(). The alias table has lower-case keys,
    // so the account name has to be lowered before normalizeAccountName() looks it up.
    const QString preparedUsername = username.trimmed().toLower();
    const QString preparedAccountName =
        kazoo::normalizeAccountName(accountName.trimmed().toLower(), settings_.accountAliases);
    log_.redactor().registerSecrets({preparedUsername, preparedAccountName, accountName});

    const QJsonObject body =
        recoveryBody(preparedUsername, preparedAccountName, settings_.dashboardUrl);
    HttpAnswer answer;
    std::optional<HttpTransportFailure> failure;
    try {
        // Goes straight to the HTTP client instead of through request(), because the call accepts
        // every status and its answer is interpreted by recoveryResultOf().
        answer =
            co_await http_->send(recoveryCall(urlFor(QStringLiteral("/user_auth/recovery")), body));
    } catch (const HttpTransportFailure& caught) {
        failure = caught;
    }
    // Reached only when no usable answer arrived. A connection failure is reported as unreachable,
    // any other transport failure as unavailable, so the caller can tell the two apart.
    if (failure) {
        throw mapTransportError(*failure).isConnectionFailure()
            ? KazooApiException::recoveryUnreachable(failure->status())
            : KazooApiException::recoveryUnavailable(failure->status());
    }
    co_return recoveryResultOf(answer);
}

// No filter is sent, so the list covers the account's users, including the one signed in, in the
// order the service gave them. An empty listing gives an empty list.
QCoro::Task<QList<Contact>> KazooApi::getContacts(QString accountId) {
    const QJsonObject listing =
        co_await requestAllPages(accountPath(accountId) + QStringLiteral("/users"));
    QList<Contact> contacts;
    for (const QJsonValue& user : items(listing)) {
        contacts.append(contactFrom(asMap(user)));
    }
    co_return contacts;
}

// Joins two listings fetched at the same time: the user's softphones and the registrations of the
// whole account. A device is in use when some registration names its id.
QCoro::Task<QList<UserDevice>> KazooApi::getDevices(QString accountId, QString userId) {
    auto readingDevices = requestAllPages(accountPath(accountId) + QStringLiteral("/devices"),
                                          softphoneDevicesQuery(userId));
    auto readingRegistrations =
        requestAllPages(accountPath(accountId) + QStringLiteral("/registrations"));
    const QJsonArray devices = items(co_await readingDevices);
    const QJsonArray registrations = items(co_await readingRegistrations);

    QSet<QString> inUse;
    for (const QJsonValue& each : registrations) {
        const QJsonObject registration = asMap(each);
        const QString authorizingId = text(registration.value(QStringLiteral("authorizing_id")));
        // Registrations authorised by something other than a device are skipped, as their id
        // belongs to another kind of record. With
        // {"authorizing_type":"device","authorizing_id":"d1"}, device d1 is marked in use; several
        // registrations of d1 still leave one entry.
        if (text(registration.value(QStringLiteral("authorizing_type"))) == "device" &&
            !authorizingId.isEmpty()) {
            inUse.insert(authorizingId);
        }
    }
    QList<UserDevice> result;
    for (const QJsonValue& each : devices) {
        const QJsonObject device = asMap(each);
        const QString id = requiredText(device, QStringLiteral("id"));
        // The top-level username wins, and the one inside "sip" is used only when it is absent.
        const QString username =
            nullableText(device.value(QStringLiteral("username")))
                .value_or(text(asMap(device.value(QStringLiteral("sip"))).value("username")));
        result.append(UserDevice({
            .id = id,
            .name = nullableText(device.value(QStringLiteral("name")))
                        .value_or(QStringLiteral("Softphone")),
            .username = username,
            .isInUse = inUse.contains(id),
        }));
    }
    co_return result;
}

// Fetches the SIP credentials of one device on demand; the records from getDevices() carry no
// password. The id comes from the "device" record, the username and password from its "sip" part,
// and all are required.
QCoro::Task<DeviceSecret> KazooApi::getDeviceSecret(QString accountId, QString deviceId) {
    const QJsonObject device = kazoo::dataMap(co_await request(
        accountPath(accountId) + QStringLiteral("/devices/") + segment(deviceId), reading()));
    const QJsonObject sip = asMap(device.value(QStringLiteral("sip")));
    co_return DeviceSecret({
        .id = requiredText(device, QStringLiteral("id")),
        .username = requiredText(sip, QStringLiteral("username")),
        .password = requiredText(sip, QStringLiteral("password")),
    });
}

// Reads the user record, changes one nested value and posts the whole record back, so the fields
// not touched here are sent as they were read. Posting only caller_id would leave them out of the
// body.
QCoro::Task<> KazooApi::setCallerId(QString accountId, QString number, QString userId) {
    const QString path = userPath(accountId, userId);
    QJsonObject user = kazoo::dataMap(co_await request(path, reading()));
    QJsonObject callerId = asMap(user.value(QStringLiteral("caller_id")));
    QJsonObject external = asMap(callerId.value(QStringLiteral("external")));
    // An empty number means "no caller id of my own": the key is removed instead of being stored
    // as an empty string.
    if (number.isEmpty()) {
        external.remove(QStringLiteral("number"));
    } else {
        external.insert(QStringLiteral("number"), number);
    }
    // QJsonObject::value() returns copies, so the edit must be put back from the inside out:
    // external into callerId, then callerId into user. Omitting either step would post the old
    // number.
    callerId.insert(QStringLiteral("external"), external);
    user.insert(QStringLiteral("caller_id"), callerId);
    co_await request(path, writing(QByteArrayLiteral("POST"), wrapped(user)));
}

// Uses the same read, change and post-back sequence as setCallerId(). Other keys inside
// do_not_disturb survive because the existing object is extended rather than replaced.
QCoro::Task<> KazooApi::setDnd(QString accountId, bool enabled, QString userId) {
    const QString path = userPath(accountId, userId);
    QJsonObject user = kazoo::dataMap(co_await request(path, reading()));
    QJsonObject doNotDisturb = asMap(user.value(QStringLiteral("do_not_disturb")));
    doNotDisturb.insert(QStringLiteral("enabled"), enabled);
    user.insert(QStringLiteral("do_not_disturb"), doNotDisturb);
    co_await request(path, writing(QByteArrayLiteral("POST"), wrapped(user)));
}

// Being a coroutine of its own, it keeps the handler around the await, so each listing can be
// refused separately while the caller runs several at once.
QCoro::Task<QJsonArray> KazooApi::listingOrNothingIfForbidden(QString path, KazooQuery query) {
    std::optional<QJsonArray> found;
    try {
        found = items(co_await requestAllPages(std::move(path), std::move(query)));
    } catch (const KazooApiException& failure) {
        // A user who is not an administrator may be refused this list; that costs only the
        // options it would have offered, not the session.
        if (failure.statusCode() != 403 || !failure.isAuthenticationFailure()) {
            throw;
        }
    }
    co_return found.value_or(QJsonArray());
}

// Gathers the current caller id and the numbers the user may choose from. The user record is
// mandatory, while either number list may be refused without failing the call.
QCoro::Task<OperationalSettings> KazooApi::getOperationalSettings(QString accountId,
                                                                  QString userId) {
    auto readingUser = request(userPath(accountId, userId), reading());
    auto readingCallflows = listingOrNothingIfForbidden(
        accountPath(accountId) + QStringLiteral("/callflows/"), mainCallflowQuery(userId));
    auto readingExternal = listingOrNothingIfForbidden(
        accountPath(accountId) + QStringLiteral("/external_numbers"), KazooQuery());
    const QJsonObject user = kazoo::dataMap(co_await readingUser);
    const QJsonArray callflows = co_await readingCallflows;
    const QJsonArray externalNumbers = co_await readingExternal;

    // The set removes duplicates and keeps the options sorted, so a number found in both a
    // callflow and the external list is offered once and the order does not depend on the answers.
    std::set<QString> options;
    for (const QJsonValue& callflow : callflows) {
        const QJsonValue numbers = asMap(callflow).value(QStringLiteral("numbers"));
        for (const QJsonValue& number : numbers.toArray()) {
            const QString value = text(number);
            // Callflow numbers are kept only when they begin with "+1": "+15550100" is offered and
            // "1001" is not. External numbers below are not subject to this test.
            if (value.startsWith(QStringLiteral("+1"))) {
                options.insert(value);
            }
        }
    }
    for (const QJsonValue& external : externalNumbers) {
        if (const auto number = nullableText(asMap(external).value(QStringLiteral("number")))) {
            options.insert(*number);
        }
    }
    const QJsonObject callerIdExternal =
        asMap(asMap(user.value(QStringLiteral("caller_id"))).value(QStringLiteral("external")));
    co_return OperationalSettings({
        .callerIdNumber = nullableText(callerIdExternal.value(QStringLiteral("number"))),
        .callerIdOptions = QList<QString>(options.begin(), options.end()),
    });
}

// Reads every page of the box before converting anything, so callers get the full list or an
// exception, never a part of it.
QCoro::Task<QList<VoicemailMessage>> KazooApi::getVoicemails(QString accountId, QString boxId) {
    const QJsonObject listing = co_await requestAllPages(messagesPath(accountId, boxId));
    QList<VoicemailMessage> messages;
    for (const QJsonValue& message : items(listing)) {
        messages.append(voicemailFrom(asMap(message)));
    }
    co_return messages;
}

QCoro::Task<> KazooApi::updateVoicemailFolder(QString accountId, QString folder, QString boxId,
                                              QString messageId) {
    const QJsonObject body = folderChangeBody(folder, messageId);
    const QJsonObject result = kazoo::dataMap(
        co_await request(messagesPath(accountId, boxId), writing(QByteArrayLiteral("POST"), body)));
    // Refused when the service lists a failure or leaves the message out of the changed ones;
    // an answer without either list counts as done.
    const QJsonValue succeeded = result.value(QStringLiteral("succeeded"));
    // Example for message "m1": "succeeded":["m2"] means it was left out, "succeeded":["m1"] means
    // it was changed, and no "succeeded" array gives false here, leaving the decision to "failed".
    const bool leftOut =
        succeeded.isArray() && !succeeded.toArray().contains(QJsonValue(messageId));
    if (isNonEmptyCollection(result.value(QStringLiteral("failed"))) || leftOut) {
        throw KazooApiException::voicemailNotUpdated();
    }
}

// The request has no body, and the answer is not inspected; a refusal shows itself only as an
// exception from request().
QCoro::Task<> KazooApi::deleteVoicemail(QString accountId, QString boxId, QString messageId) {
    co_await request(messagePath(accountId, boxId, messageId),
                     writing(QByteArrayLiteral("DELETE"), std::nullopt));
}

// Returns no value when the message has no transcription text, which lets a caller tell that apart
// from a transcript, whereas the list record holds a plain string.
QCoro::Task<std::optional<QString>> KazooApi::getVoicemailTranscription(QString accountId,
                                                                        QString boxId,
                                                                        QString messageId) {
    const QJsonObject message =
        kazoo::dataMap(co_await request(messagePath(accountId, boxId, messageId), reading()));
    co_return nullableText(
        asMap(message.value(QStringLiteral("transcription"))).value(QStringLiteral("text")));
}

QCoro::Task<VoicemailAudio> KazooApi::getVoicemailAudio(QString accountId, QString boxId,
                                                        QString messageId) {
    co_return co_await requestAudio(messagePath(accountId, boxId, messageId) +
                                    QStringLiteral("/raw"));
}

// Membership is decided by finding the user's id among the account's queue recipients. A failed
// listing is thrown on and not reported as false, so false really means the id was not listed.
QCoro::Task<bool> KazooApi::isQueueAgent(QString accountId, QString userId) {
    const QJsonObject listing =
        co_await requestAllPages(accountPath(accountId) + QStringLiteral("/qubicle_recipients"));
    for (const QJsonValue& recipient : items(listing)) {
        if (text(asMap(recipient).value(QStringLiteral("id"))) == userId) {
            co_return true;
        }
    }
    co_return false;
}

// Hands back "data" as it came instead of forcing it into an object, so the caller must cope with
// any JSON type. If the key is missing, the value is undefined.
QCoro::Task<QJsonValue> KazooApi::getQueueSessionState(QString accountId, QString userId) {
    const QJsonObject answer = co_await request(
        queueRecipientPath(accountId, userId) + QStringLiteral("/status"), reading());
    co_return answer.value(QStringLiteral("data"));
}

// Logging in or out is posted to the recipient itself, whereas setQueueStatus() posts to the
// "/status" path below it.
QCoro::Task<> KazooApi::setQueueSession(QString accountId, bool login, QString userId) {
    const QJsonObject payload = login ? QJsonObject{{QStringLiteral("action"), "login"},
                                                    {QStringLiteral("restore_state"), true}}
                                      : QJsonObject{{QStringLiteral("action"), "logout"}};
    co_await request(queueRecipientPath(accountId, userId),
                     writing(QByteArrayLiteral("POST"), queueSessionBody(login)));
}

QCoro::Task<> KazooApi::setQueueStatus(QString accountId, QString status, QString userId) {
    co_await request(queueRecipientPath(accountId, userId) + QStringLiteral("/status"),
                     writing(QByteArrayLiteral("POST"), queueStatusBody(status)));
}

}  // namespace nembra
