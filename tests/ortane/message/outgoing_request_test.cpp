/*
 * Checks outgoing requests: the headers the constructor writes, how parameters replace defaults,
 * and how later header changes, cloning and cancelling behave. Most tests construct a request for
 * the same target, print it with toString and compare lines or positions. The fake agent supplies
 * the local identity, the Call-ID prefix and the GRUU setting. Random values are matched by
 * pattern unless a parameter fixes them.
 */
#include "ortane/message/outgoing_request.h"

#include <gtest/gtest.h>

#include <regex>

#include "ortane/base/exceptions.h"
#include "support/fake_ua.h"

namespace ortane {
namespace {

using testing::FakeUa;

std::vector<std::string> wireLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The bound includes the end of the text, so a final line break yields one more empty string;
    // a message without a body therefore ends in two empty lines.
    while (start <= text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

URI bob() {
    return URI("sip", "bob", "example.com");
}

class OutgoingRequestTest : public ::testing::Test {
protected:
    FakeUa ua;
};

TEST_F(OutgoingRequestTest, NewRequestWritesMandatoryHeadersInOrder) {
    OutgoingRequest request(SipMethod::OPTIONS, bob(), ua);
    const std::vector<std::string> lines = wireLines(request.toString());

    // Via is written without a value at this stage. The two empty patterns stand for the blank
    // line that ends the headers and for the empty body.
    const std::vector<std::string> patterns = {
        R"(OPTIONS sip:bob@example\.com SIP/2\.0)",
        R"(Via: )",
        R"(Max-Forwards: 69)",
        R"(To: <sip:bob@example\.com>)",
        R"(From: "Alice" <sip:alice@example\.com>;tag=[a-z0-9]{10})",
        R"(Call-ID: pfx01[a-z0-9]{15})",
        R"(CSeq: [0-9]{1,4} OPTIONS)",
        R"(Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY)",
        R"(Supported: outbound)",
        R"(User-Agent: Nembra Test)",
        R"(Content-Length: 0)",
        "",
        "",
    };
    ASSERT_EQ(lines.size(), patterns.size()) << request.toString();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
            << "line " << i << ": " << lines[i];
    }
    // The five-character prefix and fifteen random characters make up the 20.
    EXPECT_EQ(request.call_id.size(), 20u);
    EXPECT_GE(request.cseq, 0);
    EXPECT_LT(request.cseq, 10000);
    EXPECT_EQ(request.from.getParam("tag")->size(), 10u);
}

TEST_F(OutgoingRequestTest, ParametersReplaceTheDefaults) {
    OutgoingRequestParams params;
    // Each route becomes its own line ahead of Via, which moves Via to index 3 and CSeq to index
    // 8.
    params.route_set =
        std::vector<std::string>{"<sip:edge1.example.com;lr>", "<sip:edge2.example.com;lr>"};
    params.to_uri = URI("sip", "carol", "example.org");
    params.to_tag = "totag1";
    params.to_display_name = "Carol";
    params.from_tag = "fromtag1";
    // Quotes inside a display name must be escaped with a backslash, or they would end the quoted
    // name early in the From line.
    params.from_display_name = "Al \"the\" Pal";
    params.call_id = "call-1";
    params.cseq = 4711;
    OutgoingRequest request(SipMethod::BYE, bob(), ua, params);
    const std::vector<std::string> lines = wireLines(request.toString());

    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[1], "Route: <sip:edge1.example.com;lr>");
    EXPECT_EQ(lines[2], "Route: <sip:edge2.example.com;lr>");
    EXPECT_EQ(lines[3], "Via: ");
    EXPECT_EQ(lines[5], "To: \"Carol\" <sip:carol@example.org>;tag=totag1");
    EXPECT_EQ(lines[6], "From: \"Al \\\"the\\\" Pal\" <sip:alice@example.com>;tag=fromtag1");
    EXPECT_EQ(lines[7], "Call-ID: call-1");
    EXPECT_EQ(lines[8], "CSeq: 4711 BYE");
}

TEST_F(OutgoingRequestTest, MissingRequestUriIsAnArgumentFault) {
    try {
        // The URI parameter accepts an empty value, so its absence is found when the constructor
        // runs and not when the code is compiled.
        OutgoingRequest request(SipMethod::INVITE, std::nullopt, ua);
        FAIL() << "constructed without a request URI";
    } catch (const TypeError& error) {
        EXPECT_STREQ(error.what(), "OutgoingRequest: ctor parameters invalid!");
    }
}

TEST_F(OutgoingRequestTest, SupportedDependsOnMethodAndGruu) {
    struct Case {
        SipMethod method;
        bool gruu;
        std::string supported;
    };
    // REGISTER lists "gruu" although the agent has none, INVITE needs one for that, and BYE leaves
    // it out even when there is one. UPDATE lists "ice" here without a body.
    const Case cases[] = {
        {SipMethod::INVITE, false, "Supported: timer,ice,replaces,outbound"},
        {SipMethod::INVITE, true, "Supported: timer,gruu,ice,replaces,outbound"},
        {SipMethod::REGISTER, false, "Supported: path,gruu,outbound"},
        {SipMethod::UPDATE, false, "Supported: timer,ice,outbound"},
        {SipMethod::BYE, true, "Supported: outbound"},
    };
    for (const Case& c : cases) {
        ua.has_gruu = c.gruu;
        OutgoingRequest request(c.method, bob(), ua);
        EXPECT_NE(request.toString().find("\r\n" + c.supported + "\r\n"), std::string::npos)
            << SipMethodHelper::getName(c.method) << " gruu=" << c.gruu;
    }
}

TEST_F(OutgoingRequestTest, SetHeaderReplacesMatchingExtraLinesAndKeepsPlace) {
    // The extra Contact line has odd spacing and lower case on purpose: matching must trim and
    // ignore case, or the old line would be sent next to the new one.
    OutgoingRequest request(
        SipMethod::INVITE, bob(), ua, {},
        {" contact : <sip:old@example.com>", "X-Foo: bar", "Content-Type: application/sdp"});
    request.setHeader("contact", "<sip:new@example.com>");
    request.setHeader("max-forwards", "70");

    const std::string text = request.toString();
    EXPECT_EQ(text.find("old@example.com"), std::string::npos);
    EXPECT_NE(text.find("\r\nContact: <sip:new@example.com>\r\n"), std::string::npos);
    // Replacing Max-Forwards keeps it ahead of To, and the new Contact is written before the extra
    // lines that remain.
    EXPECT_LT(text.find("Max-Forwards: 70"), text.find("To: "));
    EXPECT_LT(text.find("Contact: "), text.find("X-Foo: bar"));

    // Getters also search the extra lines, so a header given as raw text is found in the same way
    // as one that was set.
    EXPECT_EQ(request.getHeader("x-foo"), "bar");
    EXPECT_EQ(request.getHeaders("X-FOO"), std::vector<std::string>{"bar"});
    EXPECT_TRUE(request.hasHeader("content-type"));
    EXPECT_EQ(request.getHeader("Contact"), "<sip:new@example.com>");
    EXPECT_FALSE(request.hasHeader("X-Bar"));
    EXPECT_EQ(request.getHeader("X-Bar"), std::nullopt);
    EXPECT_TRUE(request.getHeaders("X-Bar").empty());
}

TEST_F(OutgoingRequestTest, ContentLengthCountsUtf8Bytes) {
    struct Case {
        std::string body;
        std::string length_line;
    };
    // Bodies of one accented letter, plain ASCII and one emoji: the first and last are a single
    // character but count 2 and 4 bytes.
    const Case cases[] = {
        {"\xC3\xA9", "Content-Length: 2\r\n\r\n\xC3\xA9"},
        {"v=0\r\n", "Content-Length: 5\r\n\r\nv=0\r\n"},
        {"\xF0\x9F\x93\x9E", "Content-Length: 4\r\n\r\n\xF0\x9F\x93\x9E"},
    };
    for (const Case& c : cases) {
        OutgoingRequest request(SipMethod::MESSAGE, bob(), ua, {}, {}, c.body);
        EXPECT_TRUE(request.toString().ends_with(c.length_line)) << request.toString();
    }
    EXPECT_TRUE(ua.logged(LogLevel::debug, "Outgoing Message: SipMethod.MESSAGE body: "));
}

TEST_F(OutgoingRequestTest, CloneKeepsValuesAndPutsConstructorHeadersFirst) {
    OutgoingRequestParams params;
    params.route_set = std::vector<std::string>{"<sip:edge.example.com;lr>"};
    params.call_id = "call-9";
    params.cseq = 10;
    OutgoingRequest source(SipMethod::REGISTER, bob(), ua, params, {"Expires: 600"}, "body");
    source.setHeader("Contact", "<sip:alice@device.invalid>");
    // Changes the field alone; the CSeq header text was written by the constructor and still says
    // 10.
    source.cseq = 11;

    std::unique_ptr<OutgoingRequest> copy = source.clone();
    EXPECT_EQ(copy->method(), SipMethod::REGISTER);
    EXPECT_EQ(copy->call_id, "call-9");
    // The clone takes over the changed field, while its header, checked at the end, is built from
    // the original parameters and reads "10 REGISTER".
    EXPECT_EQ(copy->cseq, 11);
    EXPECT_EQ(copy->from, source.from);
    EXPECT_EQ(copy->body, "body");
    EXPECT_EQ(copy->extraHeaders, source.extraHeaders);

    std::vector<std::string> names;
    for (const auto& [name, values] : copy->headers()) {
        names.push_back(name);
    }
    // Route comes after CSeq in the clone, although a newly constructed request writes it first.
    // Expires is missing because it is kept among the extra header lines, not in this map.
    const std::vector<std::string> expected = {"Via",     "Max-Forwards", "To",    "From",
                                               "Call-ID", "CSeq",         "Route", "Contact"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(copy->getHeader("CSeq"), "10 REGISTER");
}

class RecordingCancelTarget final : public InviteCancelTarget {
public:
    void cancel(const std::optional<std::string>& reason) override { reasons.push_back(reason); }
    std::vector<std::optional<std::string>> reasons;
};

TEST_F(OutgoingRequestTest, InitialInviteCancelsThroughItsTransaction) {
    InitialOutgoingInviteRequest invite(bob(), ua);
    EXPECT_EQ(invite.method(), SipMethod::INVITE);
    // Without an attached transaction there is nothing that could carry out the cancel, so calling
    // it this early is an error.
    EXPECT_THROW(invite.cancel(std::nullopt), AssertionError);

    auto target = std::make_shared<RecordingCancelTarget>();
    invite.attachTransaction(target);
    std::unique_ptr<OutgoingRequest> copy = invite.clone();
    // clone returns the base type; the cast shows that the copy is still an initial INVITE and can
    // be cancelled.
    auto* copied_invite = dynamic_cast<InitialOutgoingInviteRequest*>(copy.get());
    ASSERT_NE(copied_invite, nullptr);

    invite.cancel(std::string("SIP;cause=487"));
    // The clone was made after attaching, so its cancel reaches the same target, and a missing
    // reason is passed on as missing.
    copied_invite->cancel(std::nullopt);
    ASSERT_EQ(target->reasons.size(), 2u);
    EXPECT_EQ(target->reasons[0], "SIP;cause=487");
    EXPECT_EQ(target->reasons[1], std::nullopt);

    target.reset();
    // Once the test has let go of the target, cancelling must still not throw, in contrast to the
    // call made before attaching.
    EXPECT_NO_THROW(invite.cancel(std::nullopt));
}

}  // namespace
}  // namespace ortane
