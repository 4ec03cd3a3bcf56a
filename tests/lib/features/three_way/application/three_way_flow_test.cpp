/*
 * Runs the three-way call controller through whole conferences and through the ways they go wrong:
 * holding the original caller, consulting the added one, merging both into a bridge, and ending or
 * losing calls. The tests script the fake telephony and backend, start an action, and use drive()
 * to let requests run and fake time pass until it is done. They then compare the controller's
 * phase and error text, the recorded telephony calls, the backend's requests and the stored
 * recovery record. That record holds the request id a repeated create must reuse, and it has to be
 * gone once an operation is closed.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "three_way_controller_fixture.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::kOwner;

// The backend follows the SIP side: a REFER of the added caller makes the operation
// "consulting", one of the original caller "merged".
class ThreeWayFlowTest : public testing::ThreeWayControllerTest {
protected:
    // The base SetUp builds the controller and starts the backend, so it runs first. Each accepted
    // REFER also moves the newest operation on, which is how the controller's polling learns that
    // the caller has arrived.
    void SetUp() override {
        ThreeWayControllerTest::SetUp();
        telephony.onRefer = [this](ConferenceLeg leg) {
            backend.setState(backend.lastOperationId(),
                             leg == ConferenceLeg::consultation ? "consulting" : "merged");
            return ThreeWayTransferResult::acceptedResult();
        };
    }

    // Goes through a complete merge, leaving the operation open and both callers in the
    // conference.
    void connected() {
        consulting();
        auto merging = startMerge();
        ASSERT_TRUE(driveTo(merging));
        ASSERT_EQ(controller->phase(), ThreeWayPhase::connected);
    }

    // Gives an empty string when no record is stored, because value() then returns a default
    // record.
    QString storedRequestId() const { return store.records.value(kOwner).requestId; }
};

TEST_F(ThreeWayFlowTest, BeginDialMergeAndEndAll) {
    consulting();
    EXPECT_EQ(telephony.calls, (QStringList{"prepareConference", "startConsultTransfer 2002"}));
    EXPECT_TRUE(controller->canMerge());
    EXPECT_FALSE(controller->canBegin());

    auto merging = startMerge();
    // Checked before any event is processed: the merge must rule out cancelling from the moment it
    // starts.
    EXPECT_FALSE(controller->canCancel());
    ASSERT_TRUE(driveTo(merging));
    EXPECT_EQ(controller->phase(), ThreeWayPhase::connected);
    EXPECT_EQ(controller->error(), std::nullopt);
    // mid(2) skips the two calls checked above. The order matters: this side joins the bridge
    // first, then the added caller is transferred and that leg released, and the original caller
    // comes last, staying on hold until then.
    EXPECT_EQ(
        telephony.calls.mid(2),
        (QStringList{"joinConferenceBridge sip:bridge-7@conference.example",
                     "refer consultation sip:bridge-7@conference.example",
                     "releaseTransferredConsultation",
                     "refer original sip:bridge-7@conference.example", "finishConferenceMerge"}));
    // The backend has to be told which call on the bridge is the host's, using the call id that
    // joining returned.
    const auto hosts = backend.server().requestsTo("PUT", "/v1/three-way/operations/op-1/host");
    ASSERT_EQ(hosts.size(), 1);
    EXPECT_EQ(hosts[0].json()["hostCallId"], "bridge-call-1@pbx");
    const QString requestId = storedRequestId();
    // The closing 42 is the fixture's random counter, which starts at 41 and is raised before it
    // is returned.
    EXPECT_TRUE(QRegularExpression("^desktop:17724\\d{11}:42$").match(requestId).hasMatch())
        << requestId.toStdString();
    EXPECT_EQ(store.records.value(kOwner).operationId, std::optional<QString>("op-1"));

    // Polling slows to every 3 s once connected (every 750 ms would make about 12 reads).
    backend.server().clearRequests();
    // The condition is never true, so this just lets 9 s of fake time pass in steps of 250 ms. At
    // one read every 3 s that makes about three, and two are accepted because the first may fall
    // late.
    drive([] { return false; }, 250ms, 9s);
    EXPECT_GE(backend.countOf("GET", "operations/op-1"), 2);
    EXPECT_LE(backend.countOf("GET", "operations/op-1"), 3);

    auto ending = testing::start(controller->endAll());
    ASSERT_TRUE(driveTo(ending));
    EXPECT_EQ(controller->phase(), ThreeWayPhase::idle);
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_EQ(backend.operations["op-1"].state, "complete");
    // The record is dropped once the operation is complete, so nothing is left to recover.
    EXPECT_FALSE(store.records.contains(kOwner));
    EXPECT_EQ(telephony.calls.last(), "endConference");
}

// The points at which a merge can stop while the added caller is still in the private
// consultation.
enum class MergeFailure {
    neverArmed,
    noBridgeLeg,
    hostNeverPresent,
    addedCallerRefused,
    otherMode
};

struct MergeFailureCase {
    MergeFailure failure;
    const char* error;
};

class ThreeWayMergeFailureTest : public ThreeWayFlowTest,
                                 public ::testing::WithParamInterface<MergeFailureCase> {
protected:
    // Changes one part of the otherwise working set-up. It must run after SetUp, since the refused
    // case replaces the REFER handler installed there.
    void script(MergeFailure failure) {
        switch (failure) {
            case MergeFailure::neverArmed:
                backend.stateAfterCreate = "pending";
                break;
            case MergeFailure::noBridgeLeg:
                telephony.bridgeCallId.reset();
                break;
            case MergeFailure::hostNeverPresent:
                backend.stateAfterHost = "armed";
                break;
            case MergeFailure::addedCallerRefused:
                telephony.onRefer = [](ConferenceLeg) {
                    return ThreeWayTransferResult{.accepted = false, .statusCode = 603};
                };
                break;
            case MergeFailure::otherMode:
                backend.mode = "conference_consult_v1";
                break;
        }
    }
};

TEST_P(ThreeWayMergeFailureTest, AFailureBeforeTheAddedCallerLeftKeepsTheConsultation) {
    script(GetParam().failure);
    consulting();
    // Measured on the fake clock, so the limit checked below does not depend on how fast the test
    // machine is.
    const auto startedAt = time.monotonic();
    auto merging = startMerge();
    ASSERT_TRUE(driveTo(merging));
    EXPECT_EQ(controller->phase(), ThreeWayPhase::consulting);
    EXPECT_EQ(controller->error(), std::optional<QString>(GetParam().error));
    EXPECT_EQ(controller->operation(), std::nullopt);
    // Whatever the cause, the operation is cancelled exactly once and its record forgotten, so the
    // next merge starts a new one.
    EXPECT_EQ(backend.countOf("POST", "/cancel"), 1);
    EXPECT_FALSE(store.records.contains(kOwner));
    EXPECT_TRUE(controller->canMerge());
    if (GetParam().failure == MergeFailure::addedCallerRefused) {
        // A refused REFER is not waited out for the full 30 s.
        EXPECT_LT(time.monotonic() - startedAt, 5s);
    }
    // The bridge must be given up even when joining returned no call id. For otherMode the test
    // makes no claim about it.
    if (GetParam().failure != MergeFailure::otherMode) {
        EXPECT_TRUE(telephony.calls.contains("abandonConferenceBridge"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Branches, ThreeWayMergeFailureTest,
    ::testing::Values(
        MergeFailureCase{MergeFailure::neverArmed,
                         "The conference service is temporarily unavailable. Your calls are "
                         "preserved."},
        MergeFailureCase{MergeFailure::noBridgeLeg,
                         "Unable to join the conference. Your private consultation is preserved."},
        MergeFailureCase{MergeFailure::hostNeverPresent,
                         "Unable to join the conference. Your private consultation is preserved."},
        MergeFailureCase{MergeFailure::addedCallerRefused,
                         "The added caller could not join the conference. Your private "
                         "consultation is preserved."},
        MergeFailureCase{MergeFailure::otherMode,
                         "The conference service could not complete this action. Please try "
                         "again."}));

TEST_F(ThreeWayFlowTest, ACreateWithoutAnswerKeepsItsRequestIdAndARefusedOneForgetsIt) {
    consulting();
    // Creates that hang run into the HTTP client's time-out of 300 ms of real time. Two of them
    // use up the first merge, which sends the create once more before giving up.
    backend.hangingCreates = 2;
    auto first = startMerge();
    ASSERT_TRUE(driveTo(first));
    EXPECT_EQ(controller->phase(), ThreeWayPhase::consulting);
    EXPECT_EQ(controller->error(),
              std::optional<QString>(
                  "The conference service could not complete this action. Please try again."));
    // Without an answer the backend may or may not have created the operation, so the id is kept
    // for the next attempt.
    const QString requestId = storedRequestId();
    EXPECT_FALSE(requestId.isEmpty());

    // A 503 is an answer. The second merge sends one create, the third in all, with the kept id,
    // and after the refusal the record is dropped.
    backend.createStatus = 503;
    auto second = startMerge();
    ASSERT_TRUE(driveTo(second));
    const auto creates = backend.server().requestsTo("POST", "/v1/three-way/operations");
    ASSERT_EQ(creates.size(), 3);
    EXPECT_EQ(creates[2].json()["requestId"], requestId);
    EXPECT_FALSE(store.records.contains(kOwner));

    backend.createStatus.reset();
    auto third = startMerge();
    ASSERT_TRUE(driveTo(third));
    EXPECT_EQ(controller->phase(), ThreeWayPhase::connected);
    // The id was forgotten with the refusal, so the third merge creates its operation under a new
    // one.
    EXPECT_NE(backend.operations["op-1"].requestId, requestId);
}

TEST_F(ThreeWayFlowTest, AnUnconfirmedTransferIsFinishedByPolling) {
    telephony.onRefer = [this](ConferenceLeg leg) {
        if (leg == ConferenceLeg::original) {
            backend.setState(backend.lastOperationId(), "merged");
            return ThreeWayTransferResult::acceptedResult();
        }
        // The transfer of the added caller is neither accepted nor refused, and the backend state
        // is left as it was.
        return ThreeWayTransferResult::unknownResult();
    };
    consulting();
    auto merging = startMerge();
    ASSERT_TRUE(driveTo(merging));
    // The added caller may already have left the consultation, so the controller can neither go
    // back nor cancel. It stays in merging and goes on polling.
    EXPECT_EQ(controller->phase(), ThreeWayPhase::merging);
    EXPECT_EQ(controller->error(),
              std::optional<QString>(
                  "Confirming the added caller’s transfer. Please wait, or end all calls."));
    EXPECT_FALSE(controller->canCancel());

    backend.server().clearRequests();
    // Polling keeps its quick pace while unconfirmed: 3 s at 750 ms gives about four reads, where
    // the slower pace of a connected conference would give about one.
    drive([] { return false; }, 250ms, 3s);
    EXPECT_GE(backend.countOf("GET", "operations/op-1"), 3);

    // Reading "consulting" confirms the added caller's arrival. The controller then carries on by
    // itself: it releases that leg and refers the original caller, whose handler sets "merged".
    backend.setState("op-1", "consulting");
    ASSERT_TRUE(drive([&] { return controller->phase() == ThreeWayPhase::connected; }));
    EXPECT_TRUE(telephony.calls.contains("releaseTransferredConsultation"));
    EXPECT_EQ(telephony.calls.last(), "finishConferenceMerge");
}

TEST_F(ThreeWayFlowTest, TheOriginalCallersTransferRefusedOrUnknownIsReportedAndRetried) {
    // Captured by reference in the handler below, so the answer for the original caller can be
    // changed between the two merges.
    std::optional<ThreeWayTransferResult> original =
        ThreeWayTransferResult{.accepted = false, .statusCode = 486};
    telephony.onRefer = [&](ConferenceLeg leg) {
        if (leg == ConferenceLeg::consultation) {
            backend.setState(backend.lastOperationId(), "consulting");
            return ThreeWayTransferResult::acceptedResult();
        }
        return *original;
    };
    consulting();
    auto refused = startMerge();
    ASSERT_TRUE(driveTo(refused));
    EXPECT_EQ(controller->phase(), ThreeWayPhase::consulting);
    EXPECT_EQ(controller->error(),
              std::optional<QString>("The original caller remains on hold. Retry Merge, return to "
                                     "the caller, or end all."));
    // The refusal is passed on to the backend with its SIP status, 486.
    const auto reports =
        backend.server().requestsTo("POST", "/v1/three-way/operations/op-1/merge-result");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].json().toObject(), (QJsonObject{{"success", false}, {"statusCode", 486}}));
    ASSERT_TRUE(controller->canMerge());

    original = ThreeWayTransferResult::unknownResult();
    auto unknown = startMerge();
    ASSERT_TRUE(driveTo(unknown));
    EXPECT_EQ(controller->phase(), ThreeWayPhase::merging);
    EXPECT_EQ(controller->error(),
              std::optional<QString>("Confirming the conference. Please wait, or end all calls."));
    // The added caller is already in the conference, so the second merge refers just the original
    // one. The count stays at one over both merges.
    EXPECT_EQ(telephony.calls.count("refer consultation sip:bridge-7@conference.example"), 1);

    backend.setState("op-1", "merged");
    ASSERT_TRUE(drive([&] { return controller->phase() == ThreeWayPhase::connected; }));
    EXPECT_EQ(controller->error(), std::nullopt);
}

TEST_F(ThreeWayFlowTest, CallsThatVanishEndOrReduceTheFlow) {
    consulting();
    // Losing the added caller takes the flow back to the original one, who has to be restored from
    // hold.
    telephony.hangUpConsultation();
    time.advance(0ms);
    ASSERT_TRUE(drive([&] { return controller->phase() == ThreeWayPhase::idle; }));
    EXPECT_EQ(controller->error(),
              std::optional<QString>("The added call ended. Returning to the original caller."));
    EXPECT_TRUE(telephony.calls.contains("restoreConferenceOriginal"));

    telephony.restart();
    testing::run(controller->begin());
    testing::run(controller->dial("2002"));
    telephony.answerConsultation();
    ASSERT_EQ(controller->phase(), ThreeWayPhase::consulting);
    // The reverse case: the original caller hangs up, so the consultation with carol must survive
    // as the ordinary primary call.
    telephony.hangUpOriginal();
    time.advance(0ms);
    ASSERT_TRUE(drive([&] { return controller->phase() == ThreeWayPhase::idle; }));
    EXPECT_EQ(telephony.calls.last(), "preserveConferenceSurvivor");
    EXPECT_EQ(telephony.state().primaryCall()->id(), "carol");
}

TEST_F(ThreeWayFlowTest, BeginAndDialRefusalsReturnToTheCaller) {
    configureReady();
    // If the caller cannot be put on hold, the flow must not start at all.
    telephony.holdSucceeds = false;
    testing::run(controller->begin());
    EXPECT_EQ(controller->phase(), ThreeWayPhase::idle);
    EXPECT_EQ(controller->error(),
              std::optional<QString>("The caller could not be placed on hold. Please try again."));

    telephony.restart();
    testing::run(controller->begin());
    // A number of nothing but spaces is ignored: the flow stays in selecting and a number can
    // still be entered.
    testing::run(controller->dial("   "));
    EXPECT_EQ(controller->phase(), ThreeWayPhase::selecting);
    telephony.consultStarts = false;
    // Here the original caller is already held, so a call that fails to start ends the flow
    // instead of leaving it in selecting.
    auto dialing = testing::start(controller->dial("2002"));
    ASSERT_TRUE(driveTo(dialing));
    EXPECT_EQ(controller->phase(), ThreeWayPhase::idle);
    EXPECT_EQ(controller->error(), std::optional<QString>("The added call could not be started."));

    telephony.update({.registration = VoiceRegistrationPhase::unregistered});
    EXPECT_FALSE(controller->canBegin());
}

TEST_F(ThreeWayFlowTest, EndAllDuringTheCreateClosesTheOperationOnceItIsAnswered) {
    consulting();
    backend.hangingCreates = 1;
    auto merging = startMerge();
    // Waits until the create has gone out, so that ending falls between the request and its
    // answer, when no operation id is known yet.
    ASSERT_TRUE(drive([&] { return backend.countOf("POST", "operations") == 1; }));
    auto ending = testing::start(controller->endAll());
    EXPECT_EQ(controller->readinessMessage(),
              std::optional<QString>("Checking the previous conference…"));
    // The hanging create times out and is sent again. Its answer brings the id needed to close the
    // operation, so both tasks are driven to their end before the state is read.
    ASSERT_TRUE(driveTo(merging));
    ASSERT_TRUE(driveTo(ending));
    ASSERT_TRUE(drive([&] { return controller->readiness() == ThreeWayReadiness::ready; }));
    EXPECT_EQ(backend.operations["op-1"].state, "complete");
    EXPECT_FALSE(store.records.contains(kOwner));
    EXPECT_EQ(controller->phase(), ThreeWayPhase::idle);
}

TEST_F(ThreeWayFlowTest, OlderOperationVersionsAreIgnoredAndAClosedOperationEndsAll) {
    connected();
    // The fields are written directly so that the test chooses the version itself.
    auto& operation = backend.operations["op-1"];
    const int version = operation.version;
    operation.state = "complete";
    operation.version = version - 1;
    // 4 s is longer than the 3 s between reads of a connected conference, so the outdated state
    // has been read at least once and ignored.
    drive([] { return false; }, 250ms, 4s);
    EXPECT_EQ(controller->phase(), ThreeWayPhase::connected);

    // The version the controller already knows is enough for the closed state to count; just the
    // lower one was dropped.
    operation.version = version;
    ASSERT_TRUE(drive([&] { return controller->phase() == ThreeWayPhase::idle; }));
    EXPECT_EQ(telephony.calls.last(), "endConference");
}

TEST_F(ThreeWayFlowTest, RemovingAParticipantWaitsForItToLeave) {
    connected();
    backend.addParticipant("p-1", "invited", {{"callerIdName", "Carol"}});
    backend.addParticipant("p-2", "host");
    ASSERT_TRUE(drive([&] { return controller->operation()->participants.size() == 2; }));

    // participants[1] is the host, this side of the call, for whom no hang-up request may be sent.
    testing::run(controller->removeParticipant(controller->operation()->participants[1]));
    EXPECT_EQ(backend.countOf("POST", "hangup-participant"), 0);

    auto removing =
        testing::start(controller->removeParticipant(controller->operation()->participants[0]));
    // Set as soon as the removal starts, before any event is processed, and cleared when the
    // participant is gone from the operation.
    EXPECT_EQ(controller->removingParticipant(), std::optional<QString>("p-1"));
    ASSERT_TRUE(driveTo(removing));
    EXPECT_EQ(controller->removingParticipant(), std::nullopt);
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_EQ(controller->operation()->participants.size(), 1);

    // The backend now takes the request but keeps the participant. With p-1 gone, the host is at
    // index 0 and p-3 at index 1.
    backend.removalTakesEffect = false;
    backend.addParticipant("p-3", "transferred");
    ASSERT_TRUE(drive([&] { return controller->operation()->participants.size() == 2; }));
    auto unconfirmed =
        testing::start(controller->removeParticipant(controller->operation()->participants[1]));
    // The wait for the participant to leave has a limit: the task finishes with an error instead
    // of waiting for good.
    ASSERT_TRUE(driveTo(unconfirmed));
    EXPECT_EQ(
        controller->error(),
        std::optional<QString>("Participant removal has not been confirmed. Please try again."));
}

}  // namespace
}  // namespace nembra
