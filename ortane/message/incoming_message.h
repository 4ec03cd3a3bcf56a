#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/base/constants.h"
#include "ortane/grammar/grammar_value.h"
#include "ortane/grammar/name_addr_header.h"
#include "ortane/grammar/parsed_data.h"
#include "ortane/grammar/rule_id.h"
#include "ortane/grammar/uri.h"
#include "ortane/message/header_entries.h"
#include "ortane/sdp/description.h"

namespace ortane {

class Logger;
class ServerTransaction;
class MessageTransport;
class UaContext;

// Canonical header name (headerize) to its entries in arrival order; names in wire order.
using IncomingHeaderMap = HeaderMap;

// A header name already in canonical form ("Call-ID"), so it is not spelt anew.
struct CanonicalName {
    std::string_view text;
};

// A name-address value read from a header. It shares the header's parsed value rather than
// copying it, and reads like a std::optional<NameAddrHeader>.
class SharedNameAddr {
public:
    SharedNameAddr() = default;
    SharedNameAddr(std::nullopt_t) {}
    SharedNameAddr(NameAddrHeader value)
        : value_(std::make_shared<const NameAddrHeader>(std::move(value))) {}
    explicit SharedNameAddr(std::shared_ptr<const NameAddrHeader> value)
        : value_(std::move(value)) {}

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const NameAddrHeader& operator*() const { return *value_; }
    const NameAddrHeader* operator->() const { return value_.get(); }
    // A copy of the value, for a holder that keeps its own.
    std::optional<NameAddrHeader> toOptional() const {
        return value_ ? std::optional<NameAddrHeader>(*value_) : std::nullopt;
    }

private:
    std::shared_ptr<const NameAddrHeader> value_;
};

// A received SIP message: its text, its headers, the routing values read from them, and the body.
// The public fields are filled while the message is parsed; readers treat them as read-only,
// except `to_tag` and `body`.
class IncomingMessage {
public:
    // `data` is the whole received text, which header values taken from it point into, so it
    // stays as it is once headers are stored; a plain IncomingMessage is also the container in
    // which a reply's wire text travels to its server transaction.
    explicit IncomingMessage(Logger& logger, std::string data = {});
    virtual ~IncomingMessage();

    IncomingMessage(const IncomingMessage&) = delete;
    IncomingMessage& operator=(const IncomingMessage&) = delete;

    virtual bool isRequest() const { return false; }

    std::string data;
    // As the first line writes it: "SIP/2.0", or another version that a request is refused for.
    std::string sip_version = "SIP/2.0";
    // For a request from the request line, for a response from CSeq; none for a method outside
    // SipMethod, whose text is still in method_name.
    std::optional<SipMethod> method;
    std::string method_name;
    std::optional<std::string> via_branch;  // branch of the first Via
    std::optional<std::string> call_id;     // raw Call-ID value
    std::optional<std::int64_t> cseq;
    SharedNameAddr from;
    SharedNameAddr to;
    std::optional<std::string> from_tag;
    // Writable: the call session gives an incoming INVITE its local tag before it answers.
    std::optional<std::string> to_tag;
    std::string body;
    std::optional<int> status_code;  // responses only
    std::optional<std::string> reason_phrase;
    std::optional<std::int64_t> session_expires;
    std::optional<std::string> session_expires_refresher;
    std::shared_ptr<ParsedData> event;     // the parsed Event header, or null
    std::shared_ptr<ParsedData> replaces;  // the parsed Replaces header, or null
    SharedNameAddr refer_to;
    // The parsed body; none until parseSDP runs.
    std::optional<sdp::Description> sdp;

    const IncomingHeaderMap& headers() const { return headers_; }

    // Lookups take any spelling of the name ("call-id", "CALL_ID").
    std::optional<std::string> getHeader(std::string_view name) const;
    std::vector<std::string> getHeaders(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // Replaces all entries of the name with one unparsed entry. A value that is no part of `data`
    // is copied into the message.
    void setHeader(std::string_view name, std::string_view value);
    void setHeader(CanonicalName name, std::string_view value);
    void addHeader(std::string_view name, std::string_view value);
    void addHeader(CanonicalName name, std::string_view value);
    // Appends an entry whose value is already parsed (an element of Contact or Record-Route).
    void addParsedHeader(std::string_view name, std::string_view raw, GrammarValue parsed);
    void addParsedHeader(CanonicalName name, std::string_view raw, GrammarValue parsed);
    // Replaces all entries of the name with one whose value is already parsed; the value stays
    // valid until the next header is stored.
    const GrammarValue* setParsedHeader(CanonicalName name, std::string_view raw,
                                        GrammarValue parsed);

    // The value of the idx-th entry parsed with the rule named after the header ("Call-ID" with
    // Call_ID), cached in the entry. None when the entry is missing or does not parse; an entry
    // that does not parse is removed, while hasHeader still answers true.
    std::optional<GrammarValue> parseHeader(std::string_view name, std::size_t idx = 0);
    // Stores `value` as setHeader (or addHeader) does and parses the new entry with `rule`, the
    // value cached in the entry as parseHeader caches it. Null when the value does not parse, and
    // the entry is then removed; otherwise valid until the next header is stored.
    const GrammarValue* setHeaderParsedWith(CanonicalName name, std::string_view value, Rule rule);
    const GrammarValue* addHeaderParsedWith(CanonicalName name, std::string_view value, Rule rule);
    // The parsed value of the first entry.
    std::optional<GrammarValue> s(std::string_view name) { return parseHeader(name); }

    // The body as a session description, parsed on the first call and kept in `sdp`; `force`
    // parses the current body again. A body that is no session description gives an empty one
    // (no media), with a warning in the log.
    const sdp::Description& parseSDP(bool force = false);

    const std::string& toString() const { return data; }

    // The stack's logger, which parsing and replies write through.
    Logger& logger() const { return *logger_; }

private:
    // Parses the idx-th entry under `canonical_name` with `parse` (entry text to value).
    template <typename Parse>
    std::optional<GrammarValue> parseEntry(std::string_view canonical_name, std::size_t idx,
                                           Parse parse);
    // The idx-th of `entries`, parsed with `parse` on first use; null when it does not parse, and
    // the entry is then removed.
    template <typename Parse>
    const GrammarValue* parsedEntry(HeaderEntries& entries, std::string_view canonical_name,
                                    std::size_t idx, Parse parse);
    HeaderEntries& entriesNamed(CanonicalName name);
    // The entries of `name` after one unparsed entry with the text `raw` is stored: the only one,
    // or appended.
    HeaderEntries& replaceEntries(CanonicalName name, std::string_view raw);
    HeaderEntries& appendEntry(CanonicalName name, std::string_view raw);
    // `text` itself when it lies in `data`, otherwise a copy kept by the message.
    std::string_view keptText(std::string_view text);

    Logger* logger_;
    IncomingHeaderMap headers_;
    std::forward_list<std::string> kept_texts_;  // values that are no part of `data`
};

// The options of a stateful reply.
struct ReplyOptions {
    std::optional<std::string> reason_phrase;  // default: the code's standard phrase
    std::vector<std::string> extra_headers;    // complete lines, "Name: value"
    std::optional<std::string> body;           // always sent as application/sdp
    std::function<void()> on_success;
    std::function<void()> on_failure;
};

class IncomingRequest final : public IncomingMessage {
public:
    explicit IncomingRequest(UaContext& ua);

    bool isRequest() const override { return true; }

    UaContext& ua() const { return *ua_; }

    // None when the Request-URI is no SIP URI (a tel: URI, say), so the user agent can refuse it.
    std::optional<URI> ruri;
    // The transport it arrived on; set by the user agent before any check or reply.
    MessageTransport* transport = nullptr;

    // Set by the server transaction that handles the request.
    void setServerTransaction(std::weak_ptr<ServerTransaction> transaction);
    std::shared_ptr<ServerTransaction> server_transaction() const;

    // The To tag of every reply to this request: to_tag when set, otherwise one tag made on first
    // use and kept, so a provisional and a final reply agree.
    std::string replyTag();

    // Builds the reply and hands it to the server transaction. Throws TypeError "Invalid
    // status_code: <code>" outside 100..699 and AssertionError when no server transaction was
    // ever attached; a transaction that has already gone away receives nothing.
    void reply(int status_code, ReplyOptions options = {});
    // The wire text `reply` sends.
    std::string replyText(int status_code, const ReplyOptions& options = {});

    // Answers without a transaction on `transport`. `to_tag` is the tag to use when this request
    // has none, e.g. that of the INVITE a CANCEL matches. Throws TypeError as `reply`, and
    // AssertionError when `transport` was never set; the outcome of the send is not looked at.
    void reply_sl(int status_code, std::optional<std::string> to_tag = std::nullopt);
    std::string statelessReplyText(int status_code,
                                   std::optional<std::string> to_tag = std::nullopt);

    // The value of the To line of a reply with that code: the received To, with the reply tag
    // appended where the received one has none.
    std::string replyToValue(int status_code);

private:
    UaContext* ua_;
    std::weak_ptr<ServerTransaction> server_transaction_;
    bool has_server_transaction_ = false;
    std::optional<std::string> local_tag_;
};

class IncomingResponse final : public IncomingMessage {
public:
    explicit IncomingResponse(Logger& logger) : IncomingMessage(logger) {}
};

}  // namespace ortane
