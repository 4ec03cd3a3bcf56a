/*
 * Checks how three-way call JSON becomes value objects, and how strict each reader is. The
 * operation reader is all or nothing: a missing or mistyped field throws ThreeWayFormatException
 * instead of giving a partly filled object. The capabilities reader falls back to false for a
 * value that is not exactly right, and the provisioning reader does so for its ready flag but
 * still throws on a mistyped error. The tests share no state; each literal is parsed by json() and
 * handed straight to a fromJson().
 */
#include "lib/features/three_way/domain/three_way_models.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "support/qt_test_application.h"

namespace nembra {
namespace {

// Text that does not parse gives an empty object here, not an error, so a typo in a literal looks
// to the reader like missing fields.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(ThreeWayModelsTest, OperationsReadTheirDefaultsAndTruncateTheVersion) {
    const ThreeWayOperation operation = ThreeWayOperation::fromJson(
        json(R"({"operationId":"op-1","deviceId":"dev","bridgeUri":"sip:b@x","state":"armed",
                 "version":3.0,"error":null})"));
    EXPECT_EQ(operation.id, u"op-1");
    EXPECT_EQ(operation.version, 3);
    EXPECT_EQ(operation.mode, u"conference_consult_v1");
    EXPECT_TRUE(operation.participants.isEmpty());
    EXPECT_FALSE(operation.closed());

    // A fractional version is cut, not rounded: 7.9 reads as 7. The state "expired" counts as
    // closed, while "armed" above does not.
    const ThreeWayOperation full = ThreeWayOperation::fromJson(
        json(R"({"operationId":"op-1","deviceId":"dev","bridgeUri":"sip:b@x","state":"expired",
                 "version":7.9,"operationMode":"direct_consult_v2",
                 "participants":[{"participantId":42,"callerIdName":"Bob","callId":null},
                                 {"role":"invited","participantId":"p-2"}]})"));
    EXPECT_EQ(full.version, 7);
    EXPECT_EQ(full.mode, u"direct_consult_v2");
    EXPECT_TRUE(full.closed());
    ASSERT_EQ(full.participants.size(), 2);
    // A numeric participantId is turned into text, a null callId is accepted, and an absent role
    // reads as empty.
    EXPECT_EQ(full.participants[0], (ThreeWayParticipant{.role = "", .id = "42", .name = "Bob"}));
    EXPECT_EQ(full.participants[1], (ThreeWayParticipant{.role = "invited", .id = "p-2"}));
}

TEST(ThreeWayModelsTest, AMissingOrMistypedFieldFailsTheWholeOperation) {
    // The first five cases each drop one required field, the next two give a required field the
    // wrong type, and the last four mistype an optional one, down to a callId inside a
    // participant.
    const char* cases[] = {
        R"({"deviceId":"d","bridgeUri":"b","state":"armed","version":1})",
        R"({"operationId":"o","bridgeUri":"b","state":"armed","version":1})",
        R"({"operationId":"o","deviceId":"d","state":"armed","version":1})",
        R"({"operationId":"o","deviceId":"d","bridgeUri":"b","version":1})",
        R"({"operationId":"o","deviceId":"d","bridgeUri":"b","state":"armed"})",
        R"({"operationId":"o","deviceId":"d","bridgeUri":"b","state":"armed","version":"1"})",
        R"({"operationId":5,"deviceId":"d","bridgeUri":"b","state":"armed","version":1})",
        R"({"operationId":"o","deviceId":"d","bridgeUri":"b","state":"armed","version":1,
            "error":5})",
        R"({"operationId":"o","deviceId":"d","bridgeUri":"b","state":"armed","version":1,
            "participants":{}})",
        R"({"operationId":"o","deviceId":"d","bridgeUri":"b","state":"armed","version":1,
            "participants":["p"]})",
        R"({"operationId":"o","deviceId":"d","bridgeUri":"b","state":"armed","version":1,
            "participants":[{"callId":1}]})",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_THROW(ThreeWayOperation::fromJson(json(c)), ThreeWayFormatException);
    }
}

TEST(ThreeWayModelsTest, CapabilitiesAndProvisioningReadOnlyExactValues) {
    EXPECT_EQ(ThreeWayCapabilities::fromJson(json(
                  R"({"enabled":true,"defaultMode":"direct_consult_v2",
                      "supportedModes":["direct_consult_v2"]})")),
              (ThreeWayCapabilities{true, true}));
    EXPECT_EQ(ThreeWayCapabilities::fromJson(
                  json(R"({"enabled":"true","defaultMode":"direct_consult_v2"})")),
              (ThreeWayCapabilities{false, false}));
    EXPECT_EQ(ThreeWayProvisioning::fromJson(json(R"({"ready":true,"state":null})")),
              (ThreeWayProvisioning{true, "unprovisioned"}));
    // The number 1 is not accepted as true, but the state beside it is still read.
    EXPECT_EQ(ThreeWayProvisioning::fromJson(json(R"({"ready":1,"state":"conflict"})")),
              (ThreeWayProvisioning{false, "conflict"}));
    EXPECT_THROW(ThreeWayProvisioning::fromJson(json(R"({"ready":true,"error":{}})")),
                 ThreeWayFormatException);
}

}  // namespace
}  // namespace nembra
