/*
 * Builds an outgoing SIP request and writes it as wire text. The constructor fills in the headers
 * a request needs, taking each value from the parameters or generating a default. Headers live in
 * two places, a map of set values and a list of complete extra lines; setting a name removes its
 * extra lines, and lookups try the map first. toString writes both, then the lines it makes
 * itself, and the body last. The INVITE variant also passes a cancel on to its transaction, and
 * clones take over the source's headers and identifiers.
 */
#include "ortane/message/outgoing_request.h"

#include <algorithm>
#include <cmath>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/message_text.h"
#include "ortane/base/random_tokens.h"
#include "ortane/base/text.h"
#include "ortane/message/ua_context.h"
#include "ortane/sdp/message_body.h"

namespace ortane {

namespace {

constexpr std::string_view kAllowLine =
    "Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY\r\n";

constexpr std::size_t kCallIdRandomLength = 15;

// Without a Request-URI no request can be built, so construction ends here with TypeError.
URI requireUri(std::optional<URI> ruri) {
    if (!ruri) {
        throw TypeError("OutgoingRequest: ctor parameters invalid!");
    }
    return std::move(*ruri);
}

// No tag gives an empty parameter list rather than a tag without a value, as for the To of a
// request that starts a dialog.
ParameterList tagParameter(const std::optional<std::string>& tag) {
    if (!tag) {
        return {};
    }
    return {{"tag", tag}};
}

}  // namespace

OutgoingRequest::OutgoingRequest(SipMethod method, std::optional<URI> ruri, UaContext& ua,
                                 const OutgoingRequestParams& params,
                                 std::vector<std::string> extra_headers,
                                 std::optional<std::string> body_text)
    : body(std::move(body_text)),
      extraHeaders(std::move(extra_headers)),
      to(requireUri(ruri)),
      from(ua.uri()),
      ua_(&ua),
      method_(method),
      ruri_(requireUri(std::move(ruri))) {
    // The extra lines are already in place when the body runs, and each setHeader removes those of
    // the same name. A caller's own "From: ..." line is therefore dropped, while a "Route: ..."
    // line survives if no route set is given.
    if (params.route_set) {
        setHeader("route", *params.route_set);
    }
    // The client transaction replaces this placeholder with the real Via.
    setHeader("via", std::string());
    setHeader("max-forwards", std::string("69"));

    // Replaces the value from the initialiser list. Unless the parameters name another target, To
    // carries the Request-URI.
    to = NameAddrHeader(params.to_uri ? *params.to_uri : ruri_, params.to_display_name,
                        tagParameter(params.to_tag));
    setHeader("to", to.toString());

    // From always carries a tag. A request inside an existing dialog must pass its own, or a new
    // tag is made that the peer does not know.
    const std::string from_tag = params.from_tag ? *params.from_tag : newTag(ua.random());
    from = NameAddrHeader(params.from_uri ? *params.from_uri : ua.uri(),
                          params.from_display_name ? params.from_display_name : ua.displayName(),
                          tagParameter(from_tag));
    setHeader("from", from.toString());

    call_id = params.call_id
                  ? *params.call_id
                  : ua.callIdPrefix() + createRandomToken(ua.random(), kCallIdRandomLength);
    setHeader("call-id", call_id);

    // A random start is scaled and rounded down to a whole number: a draw of 0.5 gives 5000.
    cseq = params.cseq
               ? *params.cseq
               : static_cast<std::int64_t>(std::floor(Math::randomDouble(ua.random()) * 10000));
    setHeader("cseq", std::to_string(cseq) + " " + std::string(SipMethodHelper::getName(method_)));
}

OutgoingRequest::~OutgoingRequest() = default;

void OutgoingRequest::setHeader(std::string_view name, std::string value) {
    setHeader(name, std::vector<std::string>{std::move(value)});
}

void OutgoingRequest::setHeader(std::string_view name, std::vector<std::string> values) {
    // Keeps a name from being written twice by toString, once from the map and once from the extra
    // lines.
    std::erase_if(extraHeaders,
                  [name](const std::string& line) { return isHeaderLineOf(line, name); });
    headers_.set(headerize(name), std::move(values));
}

std::optional<std::string> OutgoingRequest::getHeader(std::string_view name) const {
    if (const std::vector<std::string>* values = headers_.find(headerize(name))) {
        // A name set with an empty list counts as present without a value: the extra lines are not
        // searched, and toString writes nothing for it.
        if (values->empty()) {
            return std::nullopt;
        }
        return values->front();
    }
    for (const std::string& line : extraHeaders) {
        if (isHeaderLineOf(line, name)) {
            return std::string(headerLineValue(line));
        }
    }
    return std::nullopt;
}

std::vector<std::string> OutgoingRequest::getHeaders(std::string_view name) const {
    if (const std::vector<std::string>* values = headers_.find(headerize(name))) {
        return *values;
    }
    // The extra lines count only when the map lacks the name; the two sources are never merged.
    std::vector<std::string> found;
    for (const std::string& line : extraHeaders) {
        if (isHeaderLineOf(line, name)) {
            found.emplace_back(headerLineValue(line));
        }
    }
    return found;
}

bool OutgoingRequest::hasHeader(std::string_view name) const {
    if (headers_.contains(headerize(name))) {
        return true;
    }
    return std::ranges::any_of(
        extraHeaders, [name](const std::string& line) { return isHeaderLineOf(line, name); });
}

void OutgoingRequest::writeSupported(std::string& out) const {
    std::vector<std::string_view> supported;
    switch (method_) {
        case SipMethod::REGISTER:
            supported = {"path", "gruu"};
            break;
        case SipMethod::INVITE:
            supported.push_back("timer");
            if (ua_->contactHasGruu()) {
                supported.push_back("gruu");
            }
            supported.push_back("ice");
            supported.push_back("replaces");
            break;
        case SipMethod::UPDATE:
            supported = {"timer", "ice"};
            break;
        default:
            break;
    }
    // Added for every method, so the list is never empty. REGISTER gives "path,gruu,outbound",
    // UPDATE "timer,ice,outbound", and BYE just "outbound".
    supported.push_back("outbound");

    out += "Supported: ";
    for (std::size_t i = 0; i < supported.size(); ++i) {
        out += i == 0 ? "" : ",";
        out += supported[i];
    }
    out += "\r\n";
}

// Allow, Supported, User-Agent and Content-Length are made here on each call and are not in the
// map, so getHeader does not find them. No Content-Type is added either; a request with a body has
// to bring its own among its headers.
std::string OutgoingRequest::toString() const {
    std::string out =
        std::string(SipMethodHelper::getName(method_)) + " " + ruri_.toString() + " SIP/2.0\r\n";
    for (const auto& [name, values] : headers_) {
        for (const std::string& value : values) {
            out += name + ": " + value + "\r\n";
        }
    }
    for (const std::string& line : extraHeaders) {
        out += std::string(trimWhiteSpace(line)) + "\r\n";
    }
    out += kAllowLine;
    writeSupported(out);
    out += "User-Agent: " + ua_->userAgent() + "\r\n";

    if (!body) {
        out += "Content-Length: 0\r\n\r\n";
        return out;
    }
    ua_->logger().d("Outgoing Message: " + std::string(ortane::toString(method_)) +
                    " body: " + *body);
    out += "Content-Length: " + std::to_string(str_utf8_length(*body)) + "\r\n\r\n";
    out += *body;
    return out;
}

// Headers are set name by name, so one that only this request has would stay. The method and
// Request-URI are not copied and must be given at construction. The parsed `sdp` is not copied
// either, so the copy parses its body when asked.
void OutgoingRequest::copyFrom(const OutgoingRequest& source) {
    for (const auto& [name, values] : source.headers_) {
        headers_.set(name, values);
    }
    body = source.body;
    extraHeaders = source.extraHeaders;
    to = source.to;
    from = source.from;
    call_id = source.call_id;
    cseq = source.cseq;
}

const sdp::Description& OutgoingRequest::parseSDP(bool force) {
    if (!sdp || force) {
        // A missing body is parsed as empty text, so the result is filled in either way.
        sdp = sdp::parseMessageBody(body ? std::string_view(*body) : std::string_view(),
                                    ua_->logger());
    }
    return *sdp;
}

std::unique_ptr<OutgoingRequest> OutgoingRequest::clone() const {
    // The constructor generates a fresh From tag, Call-ID and CSeq, drawing on the user agent's
    // random source; copyFrom then overwrites them, so the clone keeps the original identifiers.
    auto copy = std::make_unique<OutgoingRequest>(method_, ruri_, *ua_);
    copy->copyFrom(*this);
    return copy;
}

InitialOutgoingInviteRequest::InitialOutgoingInviteRequest(std::optional<URI> ruri, UaContext& ua,
                                                           const OutgoingRequestParams& params,
                                                           std::vector<std::string> extra_headers)
    : OutgoingRequest(SipMethod::INVITE, std::move(ruri), ua, params, std::move(extra_headers)) {}

// Cancelling before a transaction was attached is a caller's error and throws. If the transaction
// has since ended, there is nothing left to cancel and the call does nothing.
void InitialOutgoingInviteRequest::cancel(const std::optional<std::string>& reason) {
    if (!transaction_attached_) {
        throw AssertionError("InitialOutgoingInviteRequest.cancel: no transaction attached");
    }
    if (std::shared_ptr<InviteCancelTarget> target = transaction_.lock()) {
        target->cancel(reason);
    }
}

std::unique_ptr<OutgoingRequest> InitialOutgoingInviteRequest::clone() const {
    auto copy = std::make_unique<InitialOutgoingInviteRequest>(ruri(), ua());
    copy->copyFrom(*this);
    // The clone shares the transaction link, so cancel on either object reaches the same target.
    // The flag goes with it, or cancel on the clone would throw.
    copy->transaction_ = transaction_;
    copy->transaction_attached_ = transaction_attached_;
    return copy;
}

}  // namespace ortane
