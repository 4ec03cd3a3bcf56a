#include "ortane/message/sanity_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/base/constants.h"
#include "ortane/base/logger.h"
#include "ortane/base/message_text.h"
#include "ortane/base/text.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/message_transport.h"
#include "ortane/message/server_transaction.h"
#include "ortane/message/ua_context.h"

namespace ortane {

namespace {

constexpr std::size_t kCallIdPrefixLength = 5;

// The extensions the stack takes part in, as its Supported headers name them.
constexpr std::array<std::string_view, 5> kUnderstoodExtensions = {"timer", "replaces", "ice",
                                                                   "gruu", "outbound"};

// Whether the sequence number that begins a CSeq value fits in 32 bits unsigned.
bool cseqNumberFits(std::string_view cseq) {
    std::uint64_t number = 0;
    std::size_t digits = 0;
    for (; digits < cseq.size() && cseq[digits] >= '0' && cseq[digits] <= '9'; ++digits) {
        number = number * 10 + static_cast<std::uint64_t>(cseq[digits] - '0');
        if (number > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
    }
    return digits > 0;
}

// The method that ends a CSeq value, as written.
std::string_view cseqMethod(std::string_view cseq) {
    const std::string_view trimmed = trimWhiteSpace(cseq);
    const std::size_t blank = trimmed.find_last_of(" \t");
    return blank == std::string_view::npos ? std::string_view{} : trimmed.substr(blank + 1);
}

bool isUnderstood(std::string_view extension) {
    return std::ranges::any_of(kUnderstoodExtensions, [&](std::string_view understood) {
        return equalsLowerCased(understood, extension);
    });
}

// One run of the checks over one message; the checks are named after the RFC 3261 sections
// they follow.
class SanityRun {
public:
    SanityRun(IncomingMessage& message, UaContext& ua, MessageTransport* transport)
        : message_(message), ua_(ua), transport_(transport) {}

    bool passes() {
        if (!minimumHeaders()) {
            return false;
        }
        if (message_.isRequest()) {
            auto& request = static_cast<IncomingRequest&>(message_);
            return sipVersion(request) && cseqOfRequest(request) && singleContentLength(request) &&
                   rfc3261_8_2_2_1(request) && rfc3261_16_3_4(request) &&
                   rfc3261_18_3_request(request) && rfc3261_8_2_2_2(request) &&
                   rfc3261_8_2_2_3(request);
        }
        return rfc3261_8_1_3_3() && rfc3261_18_3_response();
    }

private:
    bool minimumHeaders() {
        static constexpr std::array<std::string_view, 5> kMandatory = {"from", "to", "call_id",
                                                                       "cseq", "via"};
        for (std::string_view name : kMandatory) {
            if (!message_.hasHeader(headerize(name))) {
                ua_.logger().d("missing mandatory header field : " + std::string(name) +
                               ", dropping the response");
                return false;
            }
        }
        return true;
    }

    // Only SIP 2.0 is spoken; the version is compared as the grammar reads it, in any case.
    bool sipVersion(IncomingRequest& request) {
        if (equalsLowerCased("sip/2.0", request.sip_version)) {
            return true;
        }
        reply(request, 505);
        return false;
    }

    // The CSeq names the request's own method and a sequence number of 32 bits.
    bool cseqOfRequest(IncomingRequest& request) {
        const std::string cseq = request.getHeader("CSeq").value_or("");
        if (cseqMethod(cseq) == request.method_name && cseqNumberFits(cseq)) {
            return true;
        }
        reply(request, 400);
        return false;
    }

    // Two Content-Length values leave the length of the body unknown, whether they agree or not.
    bool singleContentLength(IncomingRequest& request) {
        if (request.getHeaders("Content-Length").size() <= 1) {
            return true;
        }
        reply(request, 400);
        return false;
    }

    // A request that requires an extension the stack does not take part in is refused with the
    // list of those extensions. ACK and CANCEL ignore Require.
    bool rfc3261_8_2_2_3(IncomingRequest& request) {
        if (request.method == SipMethod::ACK || request.method == SipMethod::CANCEL) {
            return true;
        }
        std::string unsupported;
        for (const std::string& value : request.getHeaders("Require")) {
            std::string_view rest = value;
            while (!rest.empty()) {
                const std::size_t comma = std::min(rest.find(','), rest.size());
                const std::string_view extension = trimWhiteSpace(rest.substr(0, comma));
                rest.remove_prefix(std::min(comma + 1, rest.size()));
                if (!extension.empty() && !isUnderstood(extension)) {
                    unsupported += (unsupported.empty() ? "" : ", ") + std::string(extension);
                }
            }
        }
        if (unsupported.empty()) {
            return true;
        }
        reply(request, 420, {"Unsupported: " + unsupported});
        return false;
    }

    // The To URI must be a SIP URI.
    bool rfc3261_8_2_2_1(IncomingRequest& request) {
        std::optional<NameAddrHeader> to = request.to.toOptional();
        if (!to) {
            if (std::optional<GrammarValue> parsed = request.s("To")) {
                if (const NameAddrHeader* name_addr = parsed->asNameAddr()) {
                    to = *name_addr;
                }
            }
        }
        if (to && to->uri().scheme() == "sip") {
            return true;
        }
        reply(request, 416);
        return false;
    }

    // An out-of-dialog request with one of our own Call-IDs has looped back to us.
    bool rfc3261_16_3_4(IncomingRequest& request) {
        if (request.to_tag) {
            return true;
        }
        const std::string call_id = request.call_id.value_or("");
        if (call_id.size() < kCallIdPrefixLength ||
            call_id.substr(0, kCallIdPrefixLength) != ua_.callIdPrefix()) {
            return true;
        }
        reply(request, 482);
        return false;
    }

    bool rfc3261_18_3_request(IncomingRequest& request) {
        if (!bodyShorterThanContentLength()) {
            return true;
        }
        reply(request, 400);
        return false;
    }

    // An out-of-dialog request that a server transaction already handles is a retransmission; one
    // that only shares From tag, Call-ID and CSeq with such a request arrived by another path.
    bool rfc3261_8_2_2_2(IncomingRequest& request) {
        if (request.to_tag) {
            return true;
        }
        const ServerTransactionKind kind = request.method == SipMethod::INVITE
                                               ? ServerTransactionKind::invite
                                               : ServerTransactionKind::nonInvite;
        if (ua_.findServerTransaction(kind, request.via_branch.value_or(""))) {
            return false;
        }
        if (ua_.hasServerTransactionLike(kind, request)) {
            reply(request, 482);
            return false;
        }
        return true;
    }

    bool rfc3261_8_1_3_3() {
        if (message_.getHeaders("Via").size() <= 1) {
            return true;
        }
        ua_.logger().d(
            "more than one Via header field present in the response, dropping the response");
        return false;
    }

    bool rfc3261_18_3_response() {
        if (!bodyShorterThanContentLength()) {
            return true;
        }
        ua_.logger().d(
            "message body length is lower than the value in Content-Length header field, "
            "dropping the response");
        return false;
    }

    bool bodyShorterThanContentLength() const {
        const std::optional<std::string> header = message_.getHeader("Content-Length");
        const std::int64_t declared = header ? leadingInteger(*header).value_or(0) : 0;
        return static_cast<std::int64_t>(str_utf8_length(message_.body)) < declared;
    }

    // The stateless answer of a failed request check, copying the request's Via, From, To,
    // Call-ID and CSeq as received; a transport that cannot send loses it. An ACK is never
    // answered.
    void reply(IncomingRequest& request, int status_code,
               const std::vector<std::string>& extra_lines = {}) {
        if (request.method == SipMethod::ACK) {
            return;
        }
        std::string out = "SIP/2.0 " + std::to_string(status_code) + " " +
                          std::string(reasonPhrase(status_code).value_or("")) + "\r\n";
        for (const std::string& via : request.getHeaders("Via")) {
            out += "Via: " + via + "\r\n";
        }
        out += "To: " + request.getHeader("To").value_or("");
        if (!request.to_tag) {
            out += ";tag=" + request.replyTag();
        }
        out += "\r\n";
        out += "From: " + request.getHeader("From").value_or("") + "\r\n";
        out += "Call-ID: " + request.call_id.value_or("") + "\r\n";
        out += "CSeq: " + request.getHeader("CSeq").value_or("") + "\r\n";
        for (const std::string& line : extra_lines) {
            out += line + "\r\n";
        }
        out += "\r\n";
        if (transport_ != nullptr) {
            transport_->send(out);
        }
    }

    IncomingMessage& message_;
    UaContext& ua_;
    MessageTransport* transport_;
};

}  // namespace

bool sanityCheck(IncomingMessage& message, UaContext& ua, MessageTransport* transport) {
    return SanityRun(message, ua, transport).passes();
}

}  // namespace ortane
