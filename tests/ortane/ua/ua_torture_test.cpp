// The RFC 4475 torture messages that a user agent must answer in a particular way, each checked
// before the request is routed: the answer is the same whether the Request-URI names another
// user or this one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "tests/ortane/support/ua_fixture.h"

namespace ortane::testing {
namespace {

std::string readFixture(const std::string& name) {
    const std::filesystem::path path =
        std::filesystem::path(ORTANE_TEST_FIXTURES) / "rfc4475" / (name + ".sip");
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message with its Request-URI replaced by `ruri`.
std::string retargeted(const std::string& message, const std::string& ruri) {
    const std::size_t start = message.find(' ') + 1;
    const std::size_t end = message.find(' ', start);
    return message.substr(0, start) + ruri + message.substr(end);
}

struct TortureAnswer {
    const char* file;
    // To the Request-URI as written, which names nobody here, and retargeted to the account.
    const char* elsewhere;
    const char* toUs;
    // Sent as a binary WebSocket message: the bytes are no UTF-8.
    bool binary = false;
    const char* unsupported = nullptr;
};

void PrintTo(const TortureAnswer& c, std::ostream* out) {
    *out << c.file;
}

const TortureAnswer kTortureAnswers[] = {
    {"badvers", "SIP/2.0 505 Version Not Supported", "SIP/2.0 505 Version Not Supported"},
    {"mismatch01", "SIP/2.0 400 Bad Request", "SIP/2.0 400 Bad Request"},
    {"mismatch02", "SIP/2.0 400 Bad Request", "SIP/2.0 400 Bad Request"},
    {"scalar02", "SIP/2.0 400 Bad Request", "SIP/2.0 400 Bad Request"},
    {"mcl01", "SIP/2.0 400 Bad Request", "SIP/2.0 400 Bad Request"},
    {"bext01", "SIP/2.0 420 Bad Extension", "SIP/2.0 420 Bad Extension", false,
     "nothingSupportsThis, nothingSupportsThisEither"},
    {"mpart01", "SIP/2.0 404 Not Found", "SIP/2.0 200 OK", true},
    // RFC 2543: no Via branch, so no transaction; a call cannot be served without one.
    {"inv2543", "SIP/2.0 404 Not Found", "SIP/2.0 400 Bad Request"},
};

class UaTortureAnswers : public ::testing::TestWithParam<TortureAnswer> {
protected:
    UaTortureAnswers() { peer.connectAndRegister(); }

    SentMessage answerTo(const std::string& text, bool binary) {
        peer.takeSent();
        if (binary) {
            peer.connection().receiveBinary(std::vector<std::uint8_t>(text.begin(), text.end()));
        } else {
            peer.inject(text);
        }
        std::vector<SentMessage> sent = peer.takeSent();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? SentMessage{} : sent.back();
    }

    UaFixture peer;
};

TEST_P(UaTortureAnswers, AnswersBeforeRoutingAndCopiesTheRequestsIdentity) {
    const TortureAnswer& c = GetParam();
    const std::string original = readFixture(c.file);
    for (const auto& [message, statusLine] :
         {std::pair{original, c.elsewhere},
          std::pair{retargeted(original, "sip:alice@example.com"), c.toUs}}) {
        SCOPED_TRACE(message.substr(0, message.find("\r\n")));
        // The request as the user agent reads it, to compare the answer with.
        FakeUa reader;
        auto request = parseMessage(message, reader);
        ASSERT_TRUE(request);

        const SentMessage answer = answerTo(message, c.binary);
        EXPECT_EQ(answer.firstLine(), statusLine);
        EXPECT_EQ(answer.headers("Via"), request->getHeaders("Via"));
        EXPECT_EQ(answer.header("From"), request->getHeader("From"));
        EXPECT_EQ(answer.header("Call-ID"), request->getHeader("Call-ID"));
        EXPECT_EQ(answer.header("CSeq"), request->getHeader("CSeq"));
        const std::string to = answer.header("To").value_or("");
        EXPECT_EQ(to.substr(0, to.find(";tag=")), request->getHeader("To"));
        if (c.unsupported) {
            EXPECT_EQ(answer.header("Unsupported"), c.unsupported);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rfc4475, UaTortureAnswers, ::testing::ValuesIn(kTortureAnswers));

TEST(UaBinaryMessageTest, ABodyThatIsNoUtf8ReachesTheUserAgentByteForByte) {
    UaFixture peer;
    peer.connectAndRegister();
    std::vector<std::string> bodies;
    peer.ua().on<EventNewMessage>(
        [&](const EventNewMessage& event) { bodies.push_back(event.request->body); });
    const std::string message = retargeted(readFixture("mpart01"), "sip:alice@example.com");

    peer.connection().receiveBinary(std::vector<std::uint8_t>(message.begin(), message.end()));

    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], message.substr(message.find("\r\n\r\n") + 4));
    EXPECT_NE(bodies[0].find("\xf7\x0d\x01\x07\x01\xff\xfe"), std::string::npos);
    EXPECT_EQ(peer.nextSent().firstLine(), "SIP/2.0 200 OK");
}

}  // namespace
}  // namespace ortane::testing
