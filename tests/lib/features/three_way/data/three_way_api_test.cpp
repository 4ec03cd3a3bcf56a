/*
 * Runs the API client against a local HTTPS server and checks what it sends and how it turns
 * answers into results or exceptions. The fixture supplies the token, its renewal and an
 * authentication generation through callbacks, so a test can change the session while a request is
 * under way. Time is faked, which lets timeouts expire without waiting. Server handlers are
 * replaced during a test, and recorded requests are cleared between steps so that each count
 * covers one step.
 */
#include "lib/features/three_way/data/three_way_api.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "support/certificate_suite.h"
#include "support/fake_time.h"
#include "support/local_https_server.h"
#include "support/pending_task.h"
#include "support/qt_test_application.h"

namespace nembra {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;

// Smallest operation body the tests rely on; the defaults describe an armed operation at version 1
// owned by dev-1.
QJsonObject operationJson(const QString& id, const QString& state = "armed", int version = 1) {
    return {{"operationId", id}, {"deviceId", "dev-1"}, {"bridgeUri", "sip:bridge@conf.example"},
            {"state", state},    {"version", version},  {"operationMode", "direct_consult_v2"}};
}

// Drops the result so that calls with different result types fit one std::function signature in
// the table below. The task is taken by value, so it lives in this coroutine's frame until it has
// finished.
template <typename T>
QCoro::Task<> discard(QCoro::Task<T> task) {
    co_await task;
}

// The default id contains a slash on purpose: it must come back unchanged even though it has to be
// escaped in the request path.
HttpResponse operationAnswer(const QString& id = "op/1") {
    return HttpResponse::json({{"operation", operationJson(id)}});
}

class ThreeWayApiTest : public testing::CertificateSuite {
protected:
    void SetUp() override {
        CertificateSuite::SetUp();
        ASSERT_TRUE(server.listen());
        QUrl base = server.baseUrl();
        base.setPath("/");
        api = std::make_unique<ThreeWayApi>(base, certificates->authority(), access(), log, time,
                                            time);
    }

    // The callbacks read the fixture's members at call time, so changing generation or token in a
    // test affects requests that have already started.
    ThreeWayApiAccess access() {
        return {
            .readAuthenticationGeneration = [this] { return generation; },
            // A copy: QCoro moves out of whatever co_return names.
            .readToken = [this]() -> QCoro::Task<QString> { co_return QString(token); },
            .renewToken = [this](QString refused) -> QCoro::Task<> {
                renewedFrom.append(refused);
                // The number follows the count of renewals: after the first refusal the list holds
                // one entry and the token becomes token-2, after the second it becomes token-3.
                token = QStringLiteral("token-%1").arg(renewedFrom.size() + 1);
                co_return;
            },
        };
    }

    template <typename T>
    T run(QCoro::Task<T>&& task) {
        return testing::run(std::move(task));
    }

    // Runs a task that must fail and hands back the exception for inspection. If the task
    // succeeds, the test is marked as failed and the code "none" is returned so that the caller's
    // own checks can still run. Exceptions of unrelated types pass through.
    template <typename T>
    ThreeWayApiException failure(QCoro::Task<T>&& task) {
        try {
            testing::run(std::move(task));
        } catch (const ThreeWayApiException& error) {
            return error;
        }
        ADD_FAILURE() << "did not fail with ThreeWayApiException";
        return ThreeWayApiException("none");
    }

    bool logMentions(const QString& text) {
        for (const AppLogEntry& entry : log.entries()) {
            if (entry.message().contains(text)) {
                return true;
            }
        }
        return false;
    }

    // Declaration order matters: log is built from time and redactor, and api, created in SetUp
    // from log and time, comes last so that it is destroyed before them.
    testing::FakeTime time;
    LogRedactor redactor{"salt"};
    AppLog log{time, time, redactor, QString()};
    testing::LocalHttpsServer server{certificates->serverConfiguration()};
    qint64 generation = 4;
    QString token = "token-1";
    QStringList renewedFrom;
    std::unique_ptr<ThreeWayApi> api;
};

// Table test of the wire format. The id "a/b c" must be sent as a%2Fb%20c, since an unescaped
// slash would split it into two path segments and address something else.
TEST_F(ThreeWayApiTest, EveryOperationSendsItsMethodPathAndBody) {
    const QString op = "/v1/three-way/operations/a%2Fb%20c";
    server.on("GET", "/v1/three-way/capabilities", [](const HttpRequest&) {
        return HttpResponse::json(
            {{"capabilities", QJsonObject{{"enabled", true},
                                          {"defaultMode", "direct_consult_v2"},
                                          {"supportedModes", QJsonArray{"direct_consult_v2"}}}}});
    });
    const auto provisioned = [](const HttpRequest&) {
        return HttpResponse::json({{"provisioning", QJsonObject{{"ready", true}}}});
    };
    server.on("GET", "/v1/three-way/provisioning", provisioned);
    server.on("POST", "/v1/three-way/provisioning/ensure", provisioned);
    server.on("POST", "/v1/three-way/provisioning/retry", provisioned);
    // Operation calls all fall through to this one answer, which is enough because the table
    // checks the request and not the result.
    server.setFallback([](const HttpRequest&) { return operationAnswer("a/b c"); });

    // Arguments are built outside any co_await expression, which g++ 12 mishandles.
    const QString id = "a/b c";
    // Expected bodies list their keys alphabetically because QJsonObject keeps its keys sorted.
    // The comparison is therefore independent of the order in which the client writes them.
    const struct {
        std::function<QCoro::Task<>()> call;
        const char* method;
        QString path;
        const char* body;  // null: none
    } cases[] = {
        {[&] { return discard(api->capabilities()); }, "GET", "/v1/three-way/capabilities",
         nullptr},
        {[&] { return discard(api->provisioning()); }, "GET", "/v1/three-way/provisioning",
         nullptr},
        {[&] { return discard(api->ensureProvisioning()); }, "POST",
         "/v1/three-way/provisioning/ensure", "{}"},
        {[&] { return discard(api->retryProvisioning()); }, "POST",
         "/v1/three-way/provisioning/retry", "{}"},
        {[&] { return discard(api->create("dev-1", "desktop:1:2")); }, "POST",
         "/v1/three-way/operations",
         R"({"deviceId":"dev-1","mode":"direct_consult_v2","requestId":"desktop:1:2"})"},
        {[&] { return discard(api->get(id)); }, "GET", op, nullptr},
        {[&] { return discard(api->attachHost(id, "call-1@host")); }, "PUT", op + "/host",
         R"({"hostCallId":"call-1@host"})"},
        {[&] { return discard(api->cancel(id)); }, "POST", op + "/cancel", "{}"},
        {[&] { return discard(api->end(id)); }, "POST", op + "/end", "{}"},
        {[&] { return discard(api->removeParticipant(id, "invited", "p-7")); }, "POST",
         op + "/hangup-participant", R"({"participantId":"p-7","role":"invited"})"},
        {[&] { return discard(api->reportMerge(id, ThreeWayTransferResult::acceptedResult())); },
         "POST", op + "/merge-result", R"({"success":true})"},
        {[&] { return discard(api->reportMerge(id, {.accepted = false, .statusCode = 603})); },
         "POST", op + "/merge-result", R"({"statusCode":603,"success":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + c.method);
        // Without this the requests of earlier rows would add up and the check for exactly one
        // request would fail from the second row on.
        server.clearRequests();
        testing::run(c.call());
        ASSERT_EQ(server.requests().size(), 1);
        const HttpRequest& request = server.requests().first();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.header("X-Auth-Token"), "token-1");
        EXPECT_EQ(request.header("Accept"), "application/json");
        // Expected on GET as well, although those requests carry no body.
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        if (c.body == nullptr) {
            EXPECT_TRUE(request.body.isEmpty());
        } else {
            // Parsed and written again in compact form, so whitespace in the sent body does not
            // matter, but an extra or missing key does.
            EXPECT_EQ(QJsonDocument(request.json().toObject()).toJson(QJsonDocument::Compact),
                      QByteArray(c.body));
        }
    }
    EXPECT_TRUE(run(api->capabilities()).directConsult);
    EXPECT_EQ(run(api->get(id)).id, id);
    // Sending a request must have registered the token with the redactor, and the log must not
    // contain it in plain form.
    EXPECT_TRUE(redactor.secrets().contains("token-1"));
    EXPECT_FALSE(logMentions("token-1"));
}

// An error status becomes an exception whose code is the answer's "error" string. A body that is
// not JSON, or whose error is not a string, gives service_error while the HTTP status is kept. An
// operation sent along, as with a 409 conflict, is passed on in the exception.
TEST_F(ThreeWayApiTest, ErrorAnswersMapToCodeStatusAndOperation) {
    const struct {
        const char* label;
        HttpResponse response;
        const char* code;
        int status;
        bool hasOperation;
    } cases[] = {
        {"backend code", HttpResponse::json(409, {{"error", "conference_busy"}}), "conference_busy",
         409, false},
        {"with the operation",
         HttpResponse::json(409, {{"error", "conflict"}, {"operation", operationJson("op-9")}}),
         "conflict", 409, true},
        {"not JSON", HttpResponse::bytes(502, "<html>", "text/html"), "service_error", 502, false},
        {"numeric error", HttpResponse::json(500, {{"error", 5}}), "service_error", 500, false},
        {"gone", HttpResponse::json(404, {{"error", "not_found"}}), "not_found", 404, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.setFallback([&](const HttpRequest&) { return c.response; });
        const ThreeWayApiException error = failure(api->get("op-9"));
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.operation().has_value(), c.hasOperation);
        EXPECT_EQ(QString::fromUtf8(error.what()), c.code);
    }
    // A successful status with a body of the wrong shape is a different failure: it throws the
    // format exception, not the one carrying a code and status.
    server.setFallback([](const HttpRequest&) { return HttpResponse::json({{"nothing", 1}}); });
    EXPECT_THROW(run(api->get("op-9")), ThreeWayFormatException);
    server.setFallback(
        [](const HttpRequest&) { return HttpResponse::bytes(200, "[1]", "application/json"); });
    EXPECT_THROW(run(api->capabilities()), ThreeWayFormatException);
}

// A refused token is renewed once per request, and the renewal is told which token was refused, so
// it can tell an outdated refusal from a current one.
TEST_F(ThreeWayApiTest, A401RenewsTheSentTokenOnceAndRepeats) {
    int calls = 0;
    server.setFallback([&](const HttpRequest& request) {
        ++calls;
        // Only call 2 succeeds. Call 1 carries token-1 and gets 401, then call 2 carries token-2.
        // The second get makes call 3, refused despite token-2 because calls is no longer below 3,
        // and call 4 with token-3, refused again. That second refusal is reported instead of
        // starting another renewal.
        return request.header("X-Auth-Token") == "token-2" && calls < 3
                   ? operationAnswer()
                   : HttpResponse::json(401, {{"error", "invalid_token"}});
    });
    EXPECT_EQ(run(api->get("op/1")).id, "op/1");
    EXPECT_EQ(renewedFrom, QStringList{"token-1"});

    const ThreeWayApiException error = failure(api->get("op/1"));
    EXPECT_EQ(error.code(), "invalid_token");
    EXPECT_EQ(error.status(), 401);
    EXPECT_EQ(renewedFrom, (QStringList{"token-1", "token-2"}));
    EXPECT_EQ(calls, 4);
}

// The generation read at the start must still hold when the answer arrives. Otherwise data fetched
// for one session could be handed to the next.
TEST_F(ThreeWayApiTest, ASessionChangeFailsTheRequestEvenAfterASuccessfulAnswer) {
    server.setFallback([](const HttpRequest&) { return operationAnswer(); });
    server.holdResponses(true);
    auto pending = testing::start(api->get("op/1"));
    // Waiting until the server holds the response makes sure the request was really sent before
    // the generation changes.
    ASSERT_TRUE(testing::processEventsUntil([&] { return server.heldCount() == 1; }));
    ++generation;
    server.releaseHeld();
    try {
        testing::finish(pending);
        ADD_FAILURE() << "an answer for the old session was let through";
    } catch (const ThreeWayApiException& error) {
        EXPECT_EQ(error.code(), "session_changed");
        EXPECT_EQ(error.status(), 401);
    }

    // A change before the token arrives sends nothing at all.
    server.clearRequests();
    api = std::make_unique<ThreeWayApi>(
        server.baseUrl(), certificates->authority(),
        ThreeWayApiAccess{
            .readAuthenticationGeneration = [this] { return generation; },
            .readToken = [this]() -> QCoro::Task<QString> {
                // The session changes while the token is being read, so the client has to compare
                // generations again before sending. No request leaves, which is why renewToken can
                // stay empty.
                ++generation;
                co_return token;
            },
            .renewToken = {},
        },
        log, time, time);
    EXPECT_EQ(failure(api->get("op/1")).code(), "session_changed");
    EXPECT_TRUE(server.requests().isEmpty());
}

// A create without an answer may still have reached the service, so it is repeated with an
// identical body: the shared request id ties both attempts to one operation. One repeat is the
// limit.
TEST_F(ThreeWayApiTest, ACreateWithoutAnswerIsRepeatedOnceWithTheSameRequestId) {
    int calls = 0;
    int answerOn = 2;
    server.setFallback([&](const HttpRequest&) {
        ++calls;
        return calls == answerOn ? operationAnswer("op-new") : HttpResponse::hanging();
    });
    // The request must have arrived before the clock moves, otherwise the advance could come
    // before the timeout is armed and the attempt would hang. The number is the total since the
    // last clearRequests, so the second attempt is awaited with 2.
    const auto giveUpAfter = [&](int requests) {
        ASSERT_TRUE(
            testing::processEventsUntil([&] { return server.requests().size() >= requests; }));
        time.advance(ThreeWayApi::kTimeout);
    };

    auto pending = testing::start(api->create("dev-1", "desktop:7:9"));
    giveUpAfter(1);
    EXPECT_EQ(testing::finish(pending).id, "op-new");
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].body, server.requests()[1].body);
    EXPECT_TRUE(server.requests()[1].body.contains("desktop:7:9"));

    calls = 0;
    // calls is at least 1 when compared, so 0 matches no request and both attempts hang.
    answerOn = 0;
    server.clearRequests();
    auto twice = testing::start(api->create("dev-1", "desktop:7:9"));
    giveUpAfter(1);
    giveUpAfter(2);
    try {
        testing::finish(twice);
        ADD_FAILURE() << "succeeded";
    } catch (const ThreeWayApiException& error) {
        EXPECT_EQ(error.code(), "service_unreachable");
        // Status 0 marks a failure without any HTTP answer, unlike the 503 below, where the
        // service did reply and repeating is not wanted.
        EXPECT_EQ(error.status(), 0);
    }
    EXPECT_EQ(server.requests().size(), 2);

    // Another failure is not repeated.
    server.clearRequests();
    server.setFallback([](const HttpRequest&) {
        return HttpResponse::json(503, {{"error", "guardian_down"}});
    });
    EXPECT_EQ(failure(api->create("dev-1", "r")).status(), 503);
    EXPECT_EQ(server.requests().size(), 1);
}

}  // namespace
}  // namespace nembra
