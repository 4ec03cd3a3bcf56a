/*
 * Keeps the headers of a received SIP message and writes the replies to a received request. Names
 * are looked up in one canonical spelling, and values are held as views into the message's own
 * text or into copies the message keeps. A value is parsed on demand or as it is stored, then
 * cached beside its raw text; an entry that does not parse is dropped. A reply goes either to the
 * server transaction or straight to the transport, and both kinds repeat the request's Via, To,
 * From, Call-ID and CSeq and draw on the same To tag.
 */
#include "ortane/message/incoming_message.h"

#include <algorithm>
#include <functional>

#include "ortane/base/constants.h"
#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/message_text.h"
#include "ortane/base/random_tokens.h"
#include "ortane/base/text.h"
#include "ortane/grammar/plain_value_scanner.h"
#include "ortane/message/message_transport.h"
#include "ortane/message/parser.h"
#include "ortane/message/server_transaction.h"
#include "ortane/message/ua_context.h"
#include "ortane/sdp/message_body.h"

namespace ortane {

namespace {

constexpr std::string_view kAllowLine =
    "Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY\r\n";
constexpr std::string_view kAcceptLine = "Accept: application/sdp, application/dtmf-relay\r\n";

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// `use` applied to the canonical form of `name`; most names arrive in it, and only the others
// are spelt anew.
template <typename Use>
decltype(auto) withCanonicalName(std::string_view name, Use use) {
    // The view given to `use` points into the caller's text here and into a local string below.
    // That string dies on return, so `use` must not hand back a view of it.
    if (isHeaderized(name)) {
        return use(CanonicalName{name});
    }
    const std::string canonical = headerize(name);
    return use(CanonicalName{canonical});
}

const HeaderEntries* findEntries(const IncomingHeaderMap& headers, std::string_view name) {
    return withCanonicalName(name,
                             [&](CanonicalName canonical) { return headers.find(canonical.text); });
}

// Whether `text` lies within `whole`.
bool isPartOf(std::string_view text, std::string_view whole) {
    // Built-in comparison of pointers into unrelated buffers has no specified result;
    // std::less_equal gives a total order, which is needed because `text` may come from anywhere.
    const std::less_equal<const char*> not_after;
    return not_after(whole.data(), text.data()) &&
           not_after(text.data() + text.size(), whole.data() + whole.size());
}

// Entry text to the value of `rule`.
// The plain forms of the simplest values are read without the grammar interpreter.
auto parserWith(Rule rule, Logger& logger) {
    // The logger is captured by reference, so the returned parser must not outlive it. When the
    // quick scan yields nothing, that is no error: the full grammar then decides.
    return [rule, &logger](std::string_view raw) {
        if (std::optional<GrammarValue> plain = scanPlainValue(raw, rule)) {
            return GrammarResult(std::move(*plain));
        }
        return parseWithRule(raw, rule, logger);
    };
}

// Rule names have an underscore where header names have a hyphen, so "Content-Type" becomes
// "Content_Type".
std::string ruleNameOf(std::string_view canonical_name) {
    std::string name(canonical_name);
    std::ranges::replace(name, '-', '_');
    return name;
}

// Both ends are allowed: 100 and 699 pass, while 99 and 700 throw.
void checkStatusCode(int status_code) {
    if (status_code < 100 || status_code > 699) {
        throw TypeError("Invalid status_code: " + std::to_string(status_code));
    }
}

std::string statusLine(int status_code, std::string_view reason_phrase) {
    return "SIP/2.0 " + std::to_string(status_code) + " " + std::string(reason_phrase) + "\r\n";
}

std::string joined(const std::vector<std::string_view>& items) {
    std::string out;
    for (std::string_view item : items) {
        if (!out.empty()) {
            out += ',';
        }
        out += item;
    }
    return out;
}

}  // namespace

// Inside the parentheses `data` is the parameter, which hides the field. The text is moved before
// any header is stored, so no view can be left pointing at the old buffer.
IncomingMessage::IncomingMessage(Logger& logger, std::string data)
    : data(std::move(data)), logger_(&logger) {}

IncomingMessage::~IncomingMessage() = default;

std::optional<std::string> IncomingMessage::getHeader(std::string_view name) const {
    const HeaderEntries* entries = findEntries(headers_, name);
    // A name can remain with no entries after its last one failed to parse, so finding the name is
    // not enough to call front().
    if (entries == nullptr || entries->empty()) {
        return std::nullopt;
    }
    return std::string(entries->front().raw);
}

std::vector<std::string> IncomingMessage::getHeaders(std::string_view name) const {
    std::vector<std::string> values;
    if (const HeaderEntries* entries = findEntries(headers_, name)) {
        for (const HeaderEntry& entry : *entries) {
            values.emplace_back(entry.raw);
        }
    }
    return values;
}

// Tests only for the name, so it can be true while getHeader gives none.
bool IncomingMessage::hasHeader(std::string_view name) const {
    return findEntries(headers_, name) != nullptr;
}

void IncomingMessage::setHeader(std::string_view name, std::string_view value) {
    withCanonicalName(name, [&](CanonicalName canonical) { setHeader(canonical, value); });
}

// The new entry starts with no cached value, so the next parse reads the new text.
void IncomingMessage::setHeader(CanonicalName name, std::string_view value) {
    replaceEntries(name, keptText(value));
}

void IncomingMessage::addHeader(std::string_view name, std::string_view value) {
    withCanonicalName(name, [&](CanonicalName canonical) { addHeader(canonical, value); });
}

void IncomingMessage::addHeader(CanonicalName name, std::string_view value) {
    appendEntry(name, keptText(value));
}

// Moving `parsed` inside the lambda is sound because withCanonicalName calls it exactly once,
// whichever branch it takes.
void IncomingMessage::addParsedHeader(std::string_view name, std::string_view raw,
                                      GrammarValue parsed) {
    withCanonicalName(
        name, [&](CanonicalName canonical) { addParsedHeader(canonical, raw, std::move(parsed)); });
}

void IncomingMessage::addParsedHeader(CanonicalName name, std::string_view raw,
                                      GrammarValue parsed) {
    // The raw text is stored along with the value, so text lookups and replies still see this
    // header, and a later parseHeader returns the cached value without parsing.
    appendEntry(name, keptText(raw)).back().parsed = std::move(parsed);
}

const GrammarValue* IncomingMessage::setParsedHeader(CanonicalName name, std::string_view raw,
                                                     GrammarValue parsed) {
    HeaderEntries& entries = replaceEntries(name, keptText(raw));
    entries.front().parsed = std::move(parsed);
    // Points into the stored entry itself, not at a copy.
    return &*entries.front().parsed;
}

const GrammarValue* IncomingMessage::setHeaderParsedWith(CanonicalName name, std::string_view value,
                                                         Rule rule) {
    HeaderEntries& entries = replaceEntries(name, keptText(value));
    return parsedEntry(entries, name.text, 0, parserWith(rule, *logger_));
}

const GrammarValue* IncomingMessage::addHeaderParsedWith(CanonicalName name, std::string_view value,
                                                         Rule rule) {
    HeaderEntries& entries = appendEntry(name, keptText(value));
    // The entry just appended is the last one, so with two entries already present the new one is
    // parsed at index 2.
    return parsedEntry(entries, name.text, entries.size() - 1, parserWith(rule, *logger_));
}

HeaderEntries& IncomingMessage::replaceEntries(CanonicalName name, std::string_view raw) {
    HeaderEntries& entries = entriesNamed(name);
    entries.clear();
    entries.emplace_back(raw);
    return entries;
}

HeaderEntries& IncomingMessage::appendEntry(CanonicalName name, std::string_view raw) {
    HeaderEntries& entries = entriesNamed(name);
    entries.emplace_back(raw);
    return entries;
}

HeaderEntries& IncomingMessage::entriesNamed(CanonicalName name) {
    // A received message carries a dozen or two header names; room for them is made at once.
    constexpr std::size_t kTypicalHeaderNames = 16;
    if (headers_.empty()) {
        headers_.reserve(kTypicalHeaderNames);
    }
    return headers_.getOrAdd(name.text);
}

// Avoids copying text that already lies in `data`. Other text goes into a forward_list, whose
// nodes never move, so earlier views stay valid as more copies are added. Replaced headers leave
// their copies there until the message is destroyed.
std::string_view IncomingMessage::keptText(std::string_view text) {
    if (isPartOf(text, data)) {
        return text;
    }
    return kept_texts_.emplace_front(text);
}

// The rule is picked by name from the header here, unlike the ParsedWith methods, whose caller
// names it. `canonical` must outlive the parse, as the lambda and the log messages refer to it.
std::optional<GrammarValue> IncomingMessage::parseHeader(std::string_view name, std::size_t idx) {
    const std::string canonical = headerize(name);
    return parseEntry(canonical, idx, [&](std::string_view raw) {
        return parseWithRule(raw, ruleNameOf(canonical), *logger_);
    });
}

template <typename Parse>
std::optional<GrammarValue> IncomingMessage::parseEntry(std::string_view canonical_name,
                                                        std::size_t idx, Parse parse) {
    HeaderEntries* entries = headers_.find(canonical_name);
    if (entries == nullptr) {
        logger_->d("header " + quoted(canonical_name) + " not present");
        return std::nullopt;
    }
    if (idx >= entries->size()) {
        logger_->d("not so many " + quoted(canonical_name) + " headers present");
        return std::nullopt;
    }
    const GrammarValue* value = parsedEntry(*entries, canonical_name, idx, parse);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Returned as a copy, so the caller's value does not depend on what later happens to the
    // entry.
    return *value;
}

// The caller must pass an index below the size, as it is not checked here. The parser runs only if
// nothing is cached, so the rule used first determines the value that later calls get.
template <typename Parse>
const GrammarValue* IncomingMessage::parsedEntry(HeaderEntries& entries,
                                                 std::string_view canonical_name, std::size_t idx,
                                                 Parse parse) {
    HeaderEntry& entry = entries[idx];
    if (!entry.parsed) {
        GrammarResult result = parse(entry.raw);
        if (!result || isUnbuilt(result.value())) {
            // The message is logged before the erase because `entry` refers to the element about
            // to go. Later entries then move up: if entry 0 of three fails, index 0 next means the
            // former second entry.
            logger_->d("error parsing " + quoted(canonical_name) + " header field with value " +
                       quoted(entry.raw));
            entries.eraseAt(idx);
            return nullptr;
        }
        entry.parsed.emplace(std::move(result.value()));
    }
    return &*entry.parsed;
}

const sdp::Description& IncomingMessage::parseSDP(bool force) {
    // A change to `body` after the first parse is not noticed unless `force` is set.
    if (!sdp || force) {
        sdp = sdp::parseMessageBody(body, *logger_);
    }
    return *sdp;
}

IncomingRequest::IncomingRequest(UaContext& ua) : IncomingMessage(ua.logger()), ua_(&ua) {}

void IncomingRequest::setServerTransaction(std::weak_ptr<ServerTransaction> transaction) {
    server_transaction_ = std::move(transaction);
    // A weak_ptr that was never set and one whose target is gone both lock to null. The flag lets
    // reply() tell them apart.
    has_server_transaction_ = true;
}

std::shared_ptr<ServerTransaction> IncomingRequest::server_transaction() const {
    return server_transaction_.lock();
}

// The generated tag is kept apart from `to_tag`, so that field still tells whether the request has
// a tag of its own.
std::string IncomingRequest::replyTag() {
    if (to_tag) {
        return *to_tag;
    }
    if (!local_tag_) {
        local_tag_ = newTag(ua_->random());
    }
    return *local_tag_;
}

std::string IncomingRequest::replyToValue(int status_code) {
    std::string value = getHeader("To").value_or("");
    if (to_tag) {
        // `to_tag` may have been set after parsing, in which case the received To lacks it and it
        // is added here. A To that arrived with a tag is left as it is.
        if (!(to && to->hasParam("tag"))) {
            value += ";tag=" + *to_tag;
        }
    } else if (status_code > 100) {
        // A 100 reply gets no generated tag; a 180 does, and a later 200 repeats it.
        value += ";tag=" + replyTag();
    }
    return value;
}

std::string IncomingRequest::replyText(int status_code, const ReplyOptions& options) {
    checkStatusCode(status_code);
    const std::string reason = options.reason_phrase
                                   ? *options.reason_phrase
                                   : std::string(reasonPhrase(status_code).value_or(""));

    std::string out = statusLine(status_code, reason);
    // Route recording matters only for replies that can set up a dialog: an INVITE answered with
    // 180 or 200 repeats these headers, with 100 or 302 it does not.
    if (method == SipMethod::INVITE && status_code > 100 && status_code <= 200) {
        for (const std::string& route : getHeaders("Record-Route")) {
            out += "Record-Route: " + route + "\r\n";
        }
    }
    // Every Via is repeated in arrival order, since the reply finds its way back along them.
    for (const std::string& via : getHeaders("Via")) {
        out += "Via: " + via + "\r\n";
    }
    out += "To: " + replyToValue(status_code) + "\r\n";
    out += "From: " + getHeader("From").value_or("") + "\r\n";
    out += "Call-ID: " + call_id.value_or("") + "\r\n";
    out += "CSeq: " + std::to_string(cseq.value_or(0)) + " " + method_name + "\r\n";
    for (const std::string& line : options.extra_headers) {
        out += std::string(trimWhiteSpace(line)) + "\r\n";
    }

    // The chain is exclusive, so a 405 to OPTIONS carries Allow once, not twice.
    if (method == SipMethod::OPTIONS) {
        out += kAllowLine;
        out += kAcceptLine;
    } else if (status_code == 405) {
        out += kAllowLine;
    } else if (status_code == 415) {
        out += kAcceptLine;
    }

    // An INVITE gives "timer,ice,replaces,outbound", with "gruu" after "timer" if the contact has
    // one. An UPDATE lists "ice" only when the reply has a body, and other methods list just
    // "outbound".
    std::vector<std::string_view> supported;
    if (method == SipMethod::INVITE) {
        supported.push_back("timer");
        if (ua_->contactHasGruu()) {
            supported.push_back("gruu");
        }
        supported.push_back("ice");
        supported.push_back("replaces");
    } else if (method == SipMethod::UPDATE) {
        supported.push_back("timer");
        if (options.body) {
            supported.push_back("ice");
        }
        supported.push_back("replaces");
    }
    supported.push_back("outbound");
    out += "Supported: " + joined(supported) + "\r\n";

    // Only an absent body ends here; an empty string counts as a body and still gets a
    // Content-Type.
    if (!options.body) {
        out += "Content-Length: 0\r\n\r\n";
        return out;
    }
    const std::string& body_text = *options.body;
    if (!isAscii(body_text)) {
        logger().w("WARNING Non-ASCII character detected in message body");
    }
    out += "Content-Type: application/sdp\r\n";
    out += "Content-Length: " + std::to_string(str_utf8_length(body_text)) + "\r\n\r\n";
    out += body_text;
    return out;
}

void IncomingRequest::reply(int status_code, ReplyOptions options) {
    // The text is built before `options` is moved from below, and a bad status code therefore
    // throws before the transaction is looked at.
    std::string text = replyText(status_code, options);
    if (!has_server_transaction_) {
        throw AssertionError("IncomingRequest.reply: the request has no server transaction");
    }
    std::shared_ptr<ServerTransaction> transaction = server_transaction_.lock();
    // The transaction is held only weakly, so it may end before the answer is ready. Neither
    // callback is run in that case.
    if (!transaction) {
        logger().d("reply " + std::to_string(status_code) +
                   " not sent: the server transaction has ended");
        return;
    }
    transaction->receiveResponse(status_code,
                                 std::make_shared<IncomingMessage>(logger(), std::move(text)),
                                 std::move(options.on_success), std::move(options.on_failure));
}

// Shorter than the transaction's reply: no Record-Route, Supported, extra headers or body.
std::string IncomingRequest::statelessReplyText(int status_code,
                                                std::optional<std::string> to_tag_to_use) {
    checkStatusCode(status_code);
    // The offered tag is taken only if the request has none and none was generated earlier, so
    // replies already sent keep agreeing with later ones. Once taken, it also serves later calls
    // of replyTag.
    if (to_tag_to_use && !to_tag && !local_tag_) {
        local_tag_ = std::move(to_tag_to_use);
    }
    std::string out = statusLine(status_code, reasonPhrase(status_code).value_or(""));
    for (const std::string& via : getHeaders("Via")) {
        out += "Via: " + via + "\r\n";
    }
    out += "To: " + replyToValue(status_code) + "\r\n";
    out += "From: " + getHeader("From").value_or("") + "\r\n";
    out += "Call-ID: " + call_id.value_or("") + "\r\n";
    out += "CSeq: " + std::to_string(cseq.value_or(0)) + " " + method_name + "\r\n";
    out += "Content-Length: 0\r\n\r\n";
    return out;
}

// The text is built first, so an invalid code throws TypeError even when the transport is missing.
void IncomingRequest::reply_sl(int status_code, std::optional<std::string> to_tag_to_use) {
    std::string text = statelessReplyText(status_code, std::move(to_tag_to_use));
    if (transport == nullptr) {
        throw AssertionError("IncomingRequest.reply_sl: the request has no transport");
    }
    transport->send(text);
}

}  // namespace ortane
