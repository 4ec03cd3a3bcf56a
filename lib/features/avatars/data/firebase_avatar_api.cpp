/*
 * Moves photos to and from object storage and keeps the documents that point at them in step. A
 * change first touches the stored object and then goes through publish(), which commits the new
 * path to the documents. A directory read takes the user's own document as the authority, pages
 * through the mirror listing, repairs what differs, and then merges in the canonical contacts by
 * revision. Each public operation takes the current scope once at its start and passes it to every
 * later step, so one operation stays with one signed-in user.
 */
#include "lib/features/avatars/data/firebase_avatar_api.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>

#include "lib/features/contacts/domain/cloud_contact.h"
#include "lib/features/contacts/domain/firestore_query.h"
#include "lib/features/contacts/domain/firestore_value.h"

namespace nembra {

namespace {

const QString kAvatarPath = QStringLiteral("avatarPath");
const QString kAvatarUpdatedAt = QStringLiteral("avatarUpdatedAt");
const QString kInternalUserId = QStringLiteral("internalUserId");

QString companyPath(const FirebaseUserScopePtr& scope) {
    return QStringLiteral("companies/") + scope->session().accountId();
}

QString mirrorPath(const FirebaseUserScopePtr& scope) {
    return companyPath(scope) + QStringLiteral("/directoryAvatars/") + scope->session().userId();
}

QString canonicalPath(const FirebaseUserScopePtr& scope) {
    return companyPath(scope) + QStringLiteral("/contacts/int_") + scope->session().userId();
}

// An absent text still yields a value, so the field stays in the written document next to its
// entry in the update mask. A masked field that is missing from the document would be deleted by
// Firestore instead.
QJsonObject optionalText(const std::optional<QString>& text) {
    return text ? firestoreValue(*text) : firestoreValue(QVariant());
}

// The revision goes back out as the very text that was read, with no trip through QDateTime, so
// digits below a millisecond are not lost.
QJsonObject optionalTimestamp(const std::optional<QString>& text) {
    return text ? QJsonObject{{"timestampValue", *text}} : firestoreValue(QVariant());
}

// Used only to compare revisions. QDateTime holds milliseconds, so two revisions that differ by
// less than that can compare as equal. Text that does not parse counts as having no time.
std::optional<QDateTime> instantOf(const std::optional<QString>& revision) {
    if (!revision) {
        return std::nullopt;
    }
    const QDateTime parsed = QDateTime::fromString(*revision, Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional(parsed) : std::nullopt;
}

[[noreturn]] void failWith(const QString& message) {
    throw AvatarException(message);
}

}  // namespace

FirebaseAvatarApi::FirebaseAvatarApi(FirebaseUserClient& client, QUrl storage)
    : client_(client), storage_(std::move(storage)) {}

// The bucket is checked as well because storageUrl() puts it into every object address.
bool FirebaseAvatarApi::configured() const {
    return client_.config().configured() && !client_.config().bucket().isEmpty();
}

void FirebaseAvatarApi::setSession(std::optional<UserSession> session) {
    client_.setSession(std::move(session));
}

QString FirebaseAvatarApi::resourceName(const QString& path) const {
    return firestoreResourceName(client_.config().projectId, path);
}

// The object path is encoded as a whole, so its slashes become %2F and it stays one segment:
// avatars/a1/u1/avatar.png ends up as /o/avatars%2Fa1%2Fu1%2Favatar.png. Without an object path
// the address is that of the bucket's object collection, which upload() posts to.
QUrl FirebaseAvatarApi::storageUrl(const std::optional<QString>& objectPath) const {
    QString path = QStringLiteral("/v0/b/") +
                   QString::fromLatin1(QUrl::toPercentEncoding(client_.config().bucket())) +
                   QStringLiteral("/o");
    if (objectPath) {
        path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(*objectPath));
    }
    QUrl address = storage_;
    // TolerantMode keeps the percent sequences made above. The default mode of setPath() would
    // treat each percent sign as plain text and encode it a second time.
    address.setPath(path, QUrl::TolerantMode);
    return address;
}

QString FirebaseAvatarApi::newBoundary() {
    QString boundary = QStringLiteral("avatar_");
    for (int i = 0; i < 9; ++i) {
        // Bytes are not padded: 10 adds "a" and 255 adds "ff". The whole boundary is therefore 16
        // to 25 characters long.
        boundary += QString::number(QRandomGenerator::system()->bounded(256), 16);
    }
    return boundary;
}

// --- Upload and removal ---------------------------------------------------------------------

QCoro::Task<AvatarMetadata> FirebaseAvatarApi::upload(QByteArray bytes) {
    const FirebaseUserScopePtr scope = client_.current();
    if (bytes.isEmpty() || bytes.size() > kMaxPhotoBytes) {
        failWith(kTooLargeToUpload);
    }
    // The path depends only on account and user, so a new photo replaces the object under the same
    // name. The path alone cannot tell two photos apart; the revision does that.
    const QString objectPath =
        avatarObjectPath(scope->session().accountId(), scope->session().userId());
    const QByteArray boundary = newBoundary().toUtf8();
    const QJsonObject description{{"name", objectPath},
                                  {"contentType", "image/png"},
                                  {"cacheControl", "private, max-age=0, no-cache"}};
    // A multipart/related body with two parts in a fixed order: the JSON description of the
    // object, then the PNG bytes. The boundary has to match the one in the content type below, and
    // the two dashes after its last use close the body.
    const QByteArray body =
        "--" + boundary + "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" +
        QJsonDocument(description).toJson(QJsonDocument::Compact) + "\r\n--" + boundary +
        "\r\nContent-Type: image/png\r\n\r\n" + bytes + "\r\n--" + boundary + "--";
    const QUrl address = storageUrl(std::nullopt);
    const FirebaseRequestOptions options{
        .method = "POST",
        .data =
            FirebaseBody{.content = body, .contentType = "multipart/related; boundary=" + boundary},
        .parameters = {{QStringLiteral("name"), objectPath}},
        .headers = {{"X-Goog-Upload-Protocol", "multipart"}},
        .authScheme = QStringLiteral("Firebase"),
        .responseType = FirebaseResponseType::bytes};
    // The object is stored before any document names it. If this request throws, publish() does
    // not run and the documents keep their former values.
    co_await client_.request(scope, address, options);
    const std::optional<QString> published = objectPath;
    co_return co_await publish(scope, published);
}

QCoro::Task<AvatarMetadata> FirebaseAvatarApi::remove() {
    const FirebaseUserScopePtr scope = client_.current();
    const std::optional<QString> objectPath =
        avatarObjectPath(scope->session().accountId(), scope->session().userId());
    const QUrl address = storageUrl(objectPath);
    // With allowNotFound a missing object is an ordinary answer, so removing a photo that is
    // already gone still goes on to clear the path in the documents.
    const FirebaseRequestOptions options{.method = "DELETE",
                                         .authScheme = QStringLiteral("Firebase"),
                                         .responseType = FirebaseResponseType::bytes,
                                         .allowNotFound = true};
    co_await client_.request(scope, address, options);
    const std::optional<QString> none;
    co_return co_await publish(scope, none);
}

// --- Download -------------------------------------------------------------------------------

QCoro::Task<std::optional<QByteArray>> FirebaseAvatarApi::loadImage(QString path) {
    const FirebaseUserScopePtr scope = client_.current();
    // No user is passed, so a photo of anyone in the signed-in account is accepted. Any other path
    // counts as having no photo, and no request is sent for it.
    if (!isCompanyAvatarPath(scope->session().accountId(), path)) {
        co_return std::nullopt;
    }
    const QUrl address = storageUrl(path);
    // alt=media asks for the object's content; without it the service answers with the object's
    // description. The body limit is the same as the one for uploads.
    const FirebaseRequestOptions options{
        .parameters = {{QStringLiteral("alt"), QStringLiteral("media")}},
        .authScheme = QStringLiteral("Firebase"),
        .responseType = FirebaseResponseType::bytes,
        .allowNotFound = true,
        .bodyLimit = kMaxPhotoBytes};
    std::optional<FirebaseHttpAnswer> answer;
    bool tooLarge = false;
    try {
        answer = co_await client_.request(scope, address, options);
    } catch (const FirebaseBodyTooLarge&) {
        // The outcome is only noted here, so that check(scope) runs before the size is reported.
        // Other exceptions leave the coroutine, which is why the answer is set whenever the flag
        // is false.
        tooLarge = true;
    }
    client_.check(scope);
    if (tooLarge) {
        failWith(kTooLargeToShow);
    }
    if (answer->status == 404) {
        co_return std::nullopt;
    }
    co_return answer->body;
}

// --- Documents ------------------------------------------------------------------------------

QJsonObject FirebaseAvatarApi::write(const FirebaseUserScopePtr& scope, const QString& path,
                                     const AvatarMetadata& metadata, bool canonical,
                                     bool serverTimestamp) const {
    // The mask names just the photo fields, so the update leaves the rest of the document alone.
    // Each field put in here needs its entry in the mask.
    QJsonObject fields{{kAvatarPath, optionalText(metadata.path)}};
    QJsonArray mask{kAvatarPath};
    if (!serverTimestamp) {
        fields.insert(kAvatarUpdatedAt, optionalTimestamp(metadata.revision));
        mask.append(kAvatarUpdatedAt);
    }
    QJsonObject entry{{"update", QJsonObject{{"name", resourceName(path)}, {"fields", fields}}},
                      {"updateMask", QJsonObject{{"fieldPaths", mask}}}};
    QJsonArray transforms;
    // The time is then missing from both fields and mask, and the server fills it in. Entries of
    // one commit receive the same request time, so the documents agree on the revision after
    // publish().
    if (serverTimestamp) {
        transforms.append(
            QJsonObject{{"fieldPath", kAvatarUpdatedAt}, {"setToServerValue", "REQUEST_TIME"}});
    }
    // Only the contact also gets its general change time renewed.
    if (canonical) {
        transforms.append(
            QJsonObject{{"fieldPath", "updatedAt"}, {"setToServerValue", "REQUEST_TIME"}});
    }
    if (!transforms.isEmpty()) {
        entry.insert("updateTransforms", transforms);
    }
    // The user document and the contact are only updated, never created: if either is missing, the
    // commit fails as a whole. The mirror entry has no such condition, so its first write creates
    // it.
    if (canonical || path == scope->user()) {
        entry.insert("currentDocument", QJsonObject{{"exists", true}});
    }
    return entry;
}

AvatarMetadata FirebaseAvatarApi::metadataOf(const FirebaseUserScopePtr& scope,
                                             const QJsonValue& document,
                                             const QString& userId) const {
    const QVariantMap fields =
        decodeFirestoreFields(document.toObject().value(QLatin1String("fields")));
    const QVariant path = fields.value(kAvatarPath);
    const QVariant revision = fields.value(kAvatarUpdatedAt);
    AvatarMetadata metadata;
    // A path is kept only if it is this very user's photo path in the current account; otherwise
    // the path stays empty. The revision is read independently, so a removed photo can still carry
    // the time of its removal. A value that is not an object gives empty metadata.
    if (path.typeId() == QMetaType::QString &&
        isCompanyAvatarPath(scope->session().accountId(), path.toString(), userId)) {
        metadata.path = path.toString();
    }
    if (revision.typeId() == QMetaType::QString) {
        metadata.revision = revision.toString();
    }
    return metadata;
}

QCoro::Task<FirebaseAvatarApi::Canonical> FirebaseAvatarApi::canonical(FirebaseUserScopePtr scope) {
    const QString path = canonicalPath(scope);
    const FirestoreRequestOptions options{.allowNotFound = true};
    const std::optional<QJsonValue> document =
        co_await client_.firestoreRequest(scope, path, options);
    Canonical found;
    if (document && document->isObject()) {
        const QVariantMap fields =
            decodeFirestoreFields(document->toObject().value(QLatin1String("fields")));
        // A document at the expected path is not enough: it must be of the internal kind and name
        // the signed-in user. publish() and mirror() write to the contact only when this holds. A
        // missing document leaves the default, with exists false.
        found.exists = fields.value(QStringLiteral("kind")) == QStringLiteral("internal") &&
                       fields.value(kInternalUserId) == scope->session().userId();
        found.metadata = metadataOf(scope, *document, scope->session().userId());
    }
    co_return found;
}

QCoro::Task<AvatarMetadata> FirebaseAvatarApi::publish(FirebaseUserScopePtr scope,
                                                       std::optional<QString> path) {
    // The contact is looked up first because its entry demands an existing document; adding it
    // without one would make the whole commit fail, the user document and mirror included.
    const Canonical contact = co_await canonical(scope);
    const AvatarMetadata published{.path = path};
    QJsonArray writes{write(scope, scope->user(), published, false, true),
                      write(scope, mirrorPath(scope), published, false, true)};
    if (contact.exists) {
        writes.append(write(scope, canonicalPath(scope), published, true, true));
    }
    const FirestoreRequestOptions options{.method = "POST",
                                          .data = QJsonObject{{"writes", writes}}};
    const QString commit = QStringLiteral(":commit");
    const std::optional<QJsonValue> answer =
        co_await client_.firestoreRequest(scope, commit, options);
    // An answer without a text commit time leads to metadata without a revision, not to a failure,
    // since the commit has already gone through.
    const QJsonValue time =
        answer.value_or(QJsonValue()).toObject().value(QLatin1String("commitTime"));
    co_return AvatarMetadata{
        .path = path, .revision = time.isString() ? std::optional(time.toString()) : std::nullopt};
}

// --- Directory ------------------------------------------------------------------------------

QCoro::Task<AvatarDirectory> FirebaseAvatarApi::loadDirectory() {
    const FirebaseUserScopePtr scope = client_.current();
    const QString userId = scope->session().userId();
    const QString userPath = scope->user();
    const FirestoreRequestOptions read;
    const std::optional<QJsonValue> userDocument =
        co_await client_.firestoreRequest(scope, userPath, read);
    const AvatarMetadata own = metadataOf(scope, userDocument.value_or(QJsonValue()), userId);

    QHash<QString, AvatarMetadata> users;
    QSet<QString> seenTokens;
    std::optional<QString> token;
    const QString listing = companyPath(scope) + QStringLiteral("/directoryAvatars");
    for (int page = 0;; ++page) {
        // The cap is tested before a request, so a listing that ends on page 100 still succeeds.
        // At 200 entries a page that allows up to 20,000 entries.
        if (page == kPageCap) {
            failWith(kDirectoryIncomplete);
        }
        FirebaseQuery parameters{{QStringLiteral("pageSize"), QString::number(kPageSize)}};
        if (token) {
            parameters.append({QStringLiteral("pageToken"), *token});
        }
        const FirestoreRequestOptions options{.parameters = parameters};
        const std::optional<QJsonValue> answer =
            co_await client_.firestoreRequest(scope, listing, options);
        if (!answer || !answer->isObject()) {
            failWith(kDirectoryFailed);
        }
        for (const QJsonValue& document :
             answer->toObject().value(QLatin1String("documents")).toArray()) {
            const QJsonValue name = document.toObject().value(QLatin1String("name"));
            if (document.isObject() && name.isString()) {
                // The user id is the last segment of the document name: a name ending in
                // /directoryAvatars/u1 gives u1. metadataOf() then accepts only a path that
                // belongs to u1.
                const QString id = name.toString().section(QLatin1Char('/'), -1);
                users.insert(id, metadataOf(scope, document, id));
            }
        }
        const QString next = answer->toObject().value(QLatin1String("nextPageToken")).toString();
        if (next.isEmpty()) {
            break;
        }
        // A token seen before would walk the same pages again, so the listing is given up.
        if (seenTokens.contains(next)) {
            failWith(kDirectoryIncomplete);
        }
        seenTokens.insert(next);
        token = next;
    }

    // A missing mirror entry reads as empty metadata. It therefore counts as stale only when the
    // user's own document holds a path or a revision.
    const AvatarMetadata mirrored = users.value(userId);
    const bool stale = mirrored != own;
    const QJsonValue updateTime =
        userDocument.value_or(QJsonValue()).toObject().value(QLatin1String("updateTime"));
    const std::optional<QString> userUpdateTime =
        updateTime.isString() ? std::optional(updateTime.toString()) : std::nullopt;
    // The order matters: the repair runs before the contacts are read, and the user's own entry is
    // inserted last, so neither the mirror nor a contact can override the user document for the
    // signed-in user.
    co_await mirror(scope, own, stale, userUpdateTime);
    co_await readCanonicalAvatars(scope, users);
    client_.check(scope);
    users.insert(userId, own);
    co_return AvatarDirectory{.own = own, .users = users};
}

QCoro::Task<> FirebaseAvatarApi::mirror(FirebaseUserScopePtr scope, AvatarMetadata own, bool stale,
                                        std::optional<QString> updateTime) {
    const Canonical contact = co_await canonical(scope);
    QJsonArray writes;
    if (stale) {
        writes.append(write(scope, mirrorPath(scope), own, false, false));
    }
    if (contact.exists && contact.metadata != own) {
        writes.append(write(scope, canonicalPath(scope), own, true, false));
    }
    // Without an update time the guard below cannot be built, so nothing is repaired.
    if (writes.isEmpty() || !updateTime) {
        co_return;
    }
    // Re-writes what was just read, on the condition that the user document is unchanged since:
    // a repair never spreads out-of-date values.
    QJsonObject guard = write(scope, scope->user(), own, false, false);
    // This replaces the exists condition that write() set for the user document, as a precondition
    // holds either one or the other. If the document has changed since, the whole commit is
    // refused.
    guard.insert("currentDocument", QJsonObject{{"updateTime", *updateTime}});
    writes.prepend(guard);
    const FirestoreRequestOptions options{.method = "POST",
                                          .data = QJsonObject{{"writes", writes}}};
    const QString commit = QStringLiteral(":commit");
    co_await client_.firestoreRequest(scope, commit, options);
}

QCoro::Task<> FirebaseAvatarApi::readCanonicalAvatars(FirebaseUserScopePtr scope,
                                                      QHash<QString, AvatarMetadata>& users) {
    const QString parent = companyPath(scope);
    QSet<QString> usedCursors;
    std::optional<QString> cursor;
    for (int page = 0;; ++page) {
        if (page == kPageCap) {
            failWith(kDirectoryIncomplete);
        }
        // A query answer has no page token, so paging goes by document name: results are ordered
        // by name, and the last name of one page becomes the cursor for the next. Changing the
        // order would break the cursor.
        FirestoreQueryOptions options{.orderBy = {firestoreOrder(QStringLiteral("__name__"))},
                                      .limit = kPageSize,
                                      .select = {kInternalUserId, kAvatarPath, kAvatarUpdatedAt}};
        if (cursor) {
            options.startAt = firestoreCursor(QJsonArray{referenceValue(*cursor)}, false);
        }
        const QJsonObject query =
            firestoreQuery(QStringLiteral("contacts"),
                           {firestoreFilter(QStringLiteral("kind"), QStringLiteral("EQUAL"),
                                            QStringLiteral("internal"))},
                           options);
        const QString path = parent + QStringLiteral(":runQuery");
        const FirestoreRequestOptions request{.method = "POST",
                                              .data = QJsonObject{{"structuredQuery", query}}};
        const std::optional<QJsonValue> answer =
            co_await client_.firestoreRequest(scope, path, request);
        if (!answer || !answer->isArray()) {
            failWith(kDirectoryFailed);
        }
        QList<QJsonObject> documents;
        for (const QJsonValue& element : answer->toArray()) {
            const QJsonValue document = element.toObject().value(QLatin1String("document"));
            // Elements without a document are passed over, as a query can answer with entries that
            // carry only a read time.
            if (document.isObject()) {
                documents.append(document.toObject());
            }
        }
        for (const QJsonObject& document : documents) {
            const QVariantMap fields =
                decodeFirestoreFields(document.value(QLatin1String("fields")));
            const QVariant userId = fields.value(kInternalUserId);
            // A contact that has neither photo field says nothing about a photo, so it must not
            // displace a mirror entry. The test is for the presence of the fields, not for their
            // values.
            if (userId.typeId() != QMetaType::QString || userId.toString().isEmpty() ||
                (!fields.contains(kAvatarPath) && !fields.contains(kAvatarUpdatedAt))) {
                continue;
            }
            const AvatarMetadata found = metadataOf(scope, document, userId.toString());
            const auto existing = users.constFind(userId.toString());
            const std::optional<QDateTime> foundAt = instantOf(found.revision);
            const std::optional<QDateTime> existingAt =
                existing == users.constEnd() ? std::nullopt : instantOf(existing->revision);
            // Ties go to the canonical contact; a revision that does not parse never wins over
            // an entry that exists.
            if (existing == users.constEnd() ||
                (foundAt && (!existingAt || *foundAt >= *existingAt))) {
                users.insert(userId.toString(), found);
            }
        }
        // The count includes contacts skipped above, since it is the query's own limit that is
        // compared. Exactly 200 documents lead to one more query, and an empty page ends the loop.
        // Past this point the list has a last element.
        if (documents.size() < kPageSize) {
            co_return;
        }
        const QJsonValue last = documents.last().value(QLatin1String("name"));
        if (!last.isString() || usedCursors.contains(last.toString())) {
            failWith(kDirectoryIncomplete);
        }
        usedCursors.insert(last.toString());
        cursor = last.toString();
    }
}

}  // namespace nembra
