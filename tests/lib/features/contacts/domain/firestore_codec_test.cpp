/*
 * Checks both directions of the Firestore JSON mapping: variants encoded to typed values, and
 * typed values decoded back. It also checks the query, filter and cursor objects built on top of
 * them, and the reading of a document's name and fields. Expected JSON is compared as compact
 * text, so key order matters in those strings.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "lib/features/contacts/domain/firestore_document.h"
#include "lib/features/contacts/domain/firestore_query.h"
#include "lib/features/contacts/domain/firestore_value.h"

namespace nembra {
namespace {

QJsonValue parse(const char* json) {
    // QJsonDocument takes only an object or array at the top, so the text is wrapped in an array
    // to let a bare value such as "plain" through. Malformed text gives an empty document and thus
    // an undefined value, which can look like a correct null result, so case strings must be valid
    // JSON.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + json + "]");
    return document.array().at(0);
}

QString compact(const QJsonObject& object) {
    // QJsonObject keeps its keys sorted, so expected strings must list them alphabetically,
    // whatever order the builder inserted them in.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

TEST(FirestoreValueTest, EncodesTheWrittenKinds) {
    // Firestore's JSON carries integers as strings, hence "0" and "-42" in quotes. A bool must not
    // be taken for a number, and list elements go through the same encoding one by one.
    const struct {
        QVariant value;
        const char* expected;
    } cases[] = {
        {QVariant(), R"({"nullValue":null})"},
        {true, R"({"booleanValue":true})"},
        {0, R"({"integerValue":"0"})"},
        {qint64(-42), R"({"integerValue":"-42"})"},
        {QStringLiteral("x"), R"({"stringValue":"x"})"},
        {QVariantList{1, QStringLiteral("a"), false},
         R"({"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"a"},{"booleanValue":false}]}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(firestoreValue(c.value)), QString::fromUtf8(c.expected));
    }
}

TEST(FirestoreValueTest, RefusesRealsMapsAndListsHoldingThem) {
    // One unsupported element refuses the whole list, so nothing is sent with a value silently
    // left out.
    for (const QVariant& value : {QVariant(2.5), QVariant(QVariantMap{{"a", 1}}),
                                  QVariant(QVariantList{1, QVariantMap{}})}) {
        EXPECT_THROW(firestoreValue(value), UnsupportedFirestoreValue);
    }
    try {
        // The refusal also comes through the filter builder, and callers can catch it as
        // std::invalid_argument. FAIL() ends the test if nothing was thrown.
        firestoreFilter("f", "EQUAL", 2.5);
        FAIL();
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "Unsupported Firestore value");
    }
}

TEST(FirestoreValueTest, DecodesInTestOrder) {
    // In the first row stringValue wins although integerValue sorts first in the object, so the
    // decoder must probe kinds in its own order and not walk the keys. Unknown kinds, wrong
    // payloads such as "12x" and non-objects become an invalid QVariant, but an array or map
    // without content becomes an empty container. Reals are read here though encoding refuses
    // them.
    const struct {
        const char* typed;
        QVariant expected;
    } cases[] = {
        {R"({"stringValue":"a","integerValue":"3"})", QStringLiteral("a")},
        {R"({"referenceValue":"projects/p/x"})", QStringLiteral("projects/p/x")},
        {R"({"booleanValue":false})", false},
        {R"({"integerValue":"-12"})", qint64(-12)},
        {R"({"integerValue":"12x"})", QVariant()},
        {R"({"doubleValue":2.5})", 2.5},
        {R"({"timestampValue":"2026-01-01T00:00:00Z"})", QStringLiteral("2026-01-01T00:00:00Z")},
        {R"({"nullValue":null})", QVariant()},
        {R"({"geoPointValue":{"latitude":1}})", QVariant()},
        {R"({"stringValue":null})", QVariant()},
        {R"("plain")", QVariant()},
        {R"({"arrayValue":{}})", QVariantList()},
        {R"({"mapValue":{}})", QVariantMap()},
        {R"({"arrayValue":{"values":[{"mapValue":{"fields":{"k":{"arrayValue":{"values":[{"integerValue":"1"}]}}}}}]}})",
         QVariantList{QVariantMap{{"k", QVariantList{qint64(1)}}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeFirestoreValue(parse(c.typed)), c.expected) << c.typed;
    }
    // Fields that are not a JSON object give an empty map instead of an exception.
    EXPECT_TRUE(decodeFirestoreFields(parse("[1]")).isEmpty());
}

TEST(FirestoreQueryTest, WhereTakesNoneOneOrAComposite) {
    const QJsonObject a = firestoreFilter("kind", "EQUAL", QStringLiteral("external"));
    const QJsonObject b = firestoreFilter("status", "EQUAL", QStringLiteral("active"));
    const QJsonObject c = firestoreFilter("tags", "ARRAY_CONTAINS", QStringLiteral("x"));
    EXPECT_FALSE(firestoreQuery("contacts", {}).contains("where"));
    // A single filter is used as it is; only several are wrapped in a composite, in the order
    // given.
    EXPECT_EQ(firestoreQuery("contacts", {a}).value("where").toObject(), a);
    const QJsonObject composite = firestoreQuery("contacts", {a, b, c})
                                      .value("where")
                                      .toObject()
                                      .value("compositeFilter")
                                      .toObject();
    EXPECT_EQ(composite.value("op").toString(), "AND");
    EXPECT_EQ(composite.value("filters").toArray(), (QJsonArray{a, b, c}));
}

TEST(FirestoreQueryTest, CarriesOnlyTheGivenParts) {
    // With before set to false the query resumes just after the named document. The cursor has one
    // value because the query orders by one field, __name__, and that field compares with
    // references, not strings.
    const QJsonObject cursor = firestoreCursor(
        QJsonArray{referenceValue("projects/p/databases/(default)/documents/c/1")}, false);
    const QJsonObject query = firestoreQuery("contacts", {},
                                             {.orderBy = {firestoreOrder("__name__")},
                                              .startAt = cursor,
                                              .limit = 51,
                                              .select = {"avatarPath"}});
    EXPECT_EQ(
        compact(query),
        QStringLiteral(
            R"({"from":[{"collectionId":"contacts"}],"limit":51,)"
            R"("orderBy":[{"direction":"ASCENDING","field":{"fieldPath":"__name__"}}],)"
            R"("select":{"fields":[{"fieldPath":"avatarPath"}]},)"
            R"("startAt":{"before":false,"values":[{"referenceValue":"projects/p/databases/(default)/documents/c/1"}]}})"));
    // Without options the object holds "from" alone, so unset parts are left out and not sent as
    // null or zero.
    EXPECT_EQ(firestoreQuery("contacts", {}).keys(), QStringList{"from"});
    // The names are encoded as referenceValue; as plain strings they would not match __name__.
    EXPECT_EQ(
        compact(referenceFilter({"n1", "n2"})),
        QStringLiteral(
            R"({"fieldFilter":{"field":{"fieldPath":"__name__"},"op":"IN",)"
            R"("value":{"arrayValue":{"values":[{"referenceValue":"n1"},{"referenceValue":"n2"}]}}}})"));
}

TEST(FirestoreDocumentTest, NeedsATextName) {
    // The id is the last path segment, "c7". Missing fields are allowed and give empty data,
    // whereas a name that is not text throws.
    const FirestoreDocument bare = FirestoreDocument::fromJson(parse(R"({"name":"a/b/c7"})"));
    EXPECT_EQ(bare.id(), "c7");
    EXPECT_TRUE(bare.data.isEmpty());
    EXPECT_THROW(FirestoreDocument::fromJson(parse(R"({"name":3})")), FirestoreTypeError);
}

}  // namespace
}  // namespace nembra
