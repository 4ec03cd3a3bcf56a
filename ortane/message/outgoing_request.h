#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/base/constants.h"
#include "ortane/grammar/name_addr_header.h"
#include "ortane/grammar/parsed_data.h"
#include "ortane/grammar/uri.h"
#include "ortane/sdp/description.h"

namespace ortane {

class UaContext;

// The optional parts of a new request; whatever is left out comes from the user agent.
struct OutgoingRequestParams {
    std::optional<std::vector<std::string>> route_set;  // one Route line per element
    std::optional<URI> to_uri;                          // default: the request URI
    std::optional<std::string> to_tag;
    std::optional<std::string> to_display_name;
    std::optional<URI> from_uri;          // default: the user's own address
    std::optional<std::string> from_tag;  // default: a new tag
    std::optional<std::string> from_display_name;
    std::optional<std::string> call_id;  // default: the Call-ID prefix and 15 random characters
    std::optional<std::int64_t> cseq;    // default: random, 0..9999
};

// Canonical header name to its values, in wire order.
using OutgoingHeaderMap = OrderedMap<std::vector<std::string>>;

// A request under construction: the constructor writes the mandatory headers, the stack adds or
// replaces others, and toString gives the wire text.
class OutgoingRequest {
public:
    // Throws TypeError "OutgoingRequest: ctor parameters invalid!" when `ruri` is none.
    OutgoingRequest(SipMethod method, std::optional<URI> ruri, UaContext& ua,
                    const OutgoingRequestParams& params = {},
                    std::vector<std::string> extra_headers = {},
                    std::optional<std::string> body = std::nullopt);
    virtual ~OutgoingRequest();

    UaContext& ua() const { return *ua_; }
    SipMethod method() const { return method_; }
    const URI& ruri() const { return ruri_; }
    const OutgoingHeaderMap& headers() const { return headers_; }

    std::optional<std::string> body;
    // Complete header lines ("Name: value") printed after the map's headers.
    std::vector<std::string> extraHeaders;
    NameAddrHeader to;
    NameAddrHeader from;
    std::string call_id;
    std::int64_t cseq = 0;
    // The parsed body; none until parseSDP runs.
    std::optional<sdp::Description> sdp;

    // Removes extra header lines of that name, then stores the value(s) under the canonical name,
    // keeping the header's place when it exists.
    void setHeader(std::string_view name, std::string value);
    void setHeader(std::string_view name, std::vector<std::string> values);
    // The map's first value; failing that, the value of the first matching extra header line.
    std::optional<std::string> getHeader(std::string_view name) const;
    std::vector<std::string> getHeaders(std::string_view name) const;
    bool hasHeader(std::string_view name) const;

    std::string toString() const;

    // The body as a session description, parsed on the first call and kept in `sdp`; `force`
    // parses the current body again. A body that is no session description gives an empty one
    // (no media), with a warning in the log.
    const sdp::Description& parseSDP(bool force = false);

    // A new request with the same method, URI and user agent, the constructor's headers first and
    // the source's other headers after them, and the source's body, extra headers, To, From,
    // Call-ID and CSeq.
    virtual std::unique_ptr<OutgoingRequest> clone() const;

protected:
    void copyFrom(const OutgoingRequest& source);

private:
    void writeSupported(std::string& out) const;

    UaContext* ua_;
    SipMethod method_;
    URI ruri_;
    OutgoingHeaderMap headers_;
};

// The part of an INVITE client transaction that its initial request reaches.
class InviteCancelTarget {
public:
    virtual ~InviteCancelTarget() = default;
    virtual void cancel(const std::optional<std::string>& reason) = 0;
};

// The first INVITE of a call session; it knows its client transaction so the session can cancel.
class InitialOutgoingInviteRequest final : public OutgoingRequest {
public:
    InitialOutgoingInviteRequest(std::optional<URI> ruri, UaContext& ua,
                                 const OutgoingRequestParams& params = {},
                                 std::vector<std::string> extra_headers = {});

    // Called by the INVITE client transaction that sends the request.
    void attachTransaction(std::weak_ptr<InviteCancelTarget> transaction) {
        transaction_ = std::move(transaction);
        transaction_attached_ = true;
    }
    std::shared_ptr<InviteCancelTarget> transaction() const { return transaction_.lock(); }

    // Asks the attached transaction to cancel the INVITE. Throws AssertionError when no
    // transaction was ever attached; one that has gone away has nothing left to cancel.
    void cancel(const std::optional<std::string>& reason);

    std::unique_ptr<OutgoingRequest> clone() const override;

private:
    std::weak_ptr<InviteCancelTarget> transaction_;
    bool transaction_attached_ = false;
};

}  // namespace ortane
