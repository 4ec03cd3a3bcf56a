/*
 * Turns received text into a request or response object. parseMessage lets the first line decide
 * the kind of message, then walks the header section: getHeader finds where a header ends,
 * parseHeader splits it into name and value, and the empty line leads on to storeBody. A header
 * named in kListedNames goes to a store function that may also fill message fields such as call_id
 * or from_tag; other headers are kept as text. If a store function refuses its header, the whole
 * message is given up. The message's data string has to be set before the first header is stored
 * and must not change afterwards, because stored values point into it.
 */
#include "ortane/message/parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <variant>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/message_text.h"
#include "ortane/base/text.h"
#include "ortane/grammar/char_class.h"
#include "ortane/grammar/grammar.h"
#include "ortane/grammar/name_addr_scanner.h"
#include "ortane/message/ua_context.h"

namespace ortane {

namespace {

// The position arithmetic below adds a literal 2 to step over this separator, so its length must
// stay two.
constexpr std::string_view kCrlf = "\r\n";

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Whether the line that starts `after` is a folded continuation of the header line before it: it
// begins with white space, ASCII or a Unicode space character.
bool continuesHeader(std::string_view after) {
    // The empty line must be ruled out first. Its CR is below the space character, so it would
    // pass the next check and reach the white space test; taken for a fold, it would pull the body
    // into the last header.
    if (after.empty() || after.starts_with(kCrlf)) {
        return false;
    }
    // Plain char may be signed, which would make bytes from 0x80 up negative and spoil both
    // comparisons. Those bytes go on to leadingWhiteSpaceLength because they may begin a
    // multi-byte space character.
    const auto first = static_cast<unsigned char>(after.front());
    if (first > ' ' && first < 0x80) {
        return false;  // a printable ASCII character is no white space
    }
    return leadingWhiteSpaceLength(after) > 0;
}

// The parse record a successful parse gave, still held by `result`; null for any other outcome.
ParsedData* parsedDataIn(GrammarResult& result) {
    if (!result) {
        return nullptr;
    }
    // The returned pointer owns nothing, so callers keep `result` alive in a local variable for as
    // long as they use the record.
    auto* data = std::get_if<std::shared_ptr<ParsedData>>(&result.value().v);
    return data != nullptr ? data->get() : nullptr;
}

// What a first line says: a request line or a status line.
std::shared_ptr<IncomingMessage> messageFromFirstLine(std::string_view line, UaContext& ua) {
    GrammarResult result = parseWithRule(line, Rule::Request_Response, ua.logger());
    ParsedData* first = parsedDataIn(result);
    if (first == nullptr) {
        return nullptr;
    }
    // A status code marks a response. Without one the line has to carry a method to be a request;
    // a record with neither gives null, which parseMessage reports as a bad first line.
    if (!first->status_code) {
        if (!first->method_str) {
            return nullptr;
        }
        // The record is this parse's own, so its parts are moved into the message.
        auto request = std::make_shared<IncomingRequest>(ua);
        // The method is asked for while the record is still whole, since the next statement moves
        // method_str out of it.
        request->method = first->method();
        request->method_name = std::move(*first->method_str);
        request->ruri = std::move(first->uri);
        // The version ends the request line: "METHOD SP Request-URI SP SIP-Version".
        request->sip_version = std::string(line.substr(line.rfind(' ') + 1));
        return request;
    }
    auto response = std::make_shared<IncomingResponse>(ua.logger());
    response->status_code = static_cast<int>(*first->status_code);
    response->reason_phrase = std::move(first->reason_phrase);
    // A status line begins with the version: "SIP/2.0 180 Ringing" has its first space at index 7,
    // so the first seven characters, "SIP/2.0", are kept. They are copied because `line` points
    // into the caller's buffer.
    response->sip_version = std::string(line.substr(0, line.find(' ')));
    return response;
}

// The headers stored in a way of their own, each under its canonical name.
enum class ListedHeader {
    via,
    from,
    to,
    record_route,
    contact,
    call_id,
    cseq,
    session_expires,
    refer_to,
    replaces,
    event,
    // Shared by WWW-Authenticate and Proxy-Authenticate, which are stored alike and differ just in
    // canonical name.
    challenge,
    content_length,
    content_type,
    max_forwards,
};

// One accepted spelling of a listed header. A full name and its compact form are separate entries
// with the same `canonical` and `header`, so "v" and "via" both end up under "Via".
struct ListedName {
    std::string_view lower;  // as written, in any case; compact forms too
    std::string_view canonical;
    ListedHeader header;
};

// An entry's position is its bit number in the two indexes below, which are computed from this
// table and follow it when it changes. `lower` must really be lower case: lookup lowers the first
// character before indexing, so an entry starting with a capital would never be found.
constexpr ListedName kListedNames[] = {
    {"via", "Via", ListedHeader::via},
    {"v", "Via", ListedHeader::via},
    {"from", "From", ListedHeader::from},
    {"f", "From", ListedHeader::from},
    {"to", "To", ListedHeader::to},
    {"t", "To", ListedHeader::to},
    {"record-route", "Record-Route", ListedHeader::record_route},
    {"contact", "Contact", ListedHeader::contact},
    {"m", "Contact", ListedHeader::contact},
    {"call-id", "Call-ID", ListedHeader::call_id},
    {"i", "Call-ID", ListedHeader::call_id},
    {"cseq", "CSeq", ListedHeader::cseq},
    {"session-expires", "Session-Expires", ListedHeader::session_expires},
    {"x", "Session-Expires", ListedHeader::session_expires},
    {"refer-to", "Refer-To", ListedHeader::refer_to},
    {"r", "Refer-To", ListedHeader::refer_to},
    {"replaces", "Replaces", ListedHeader::replaces},
    {"event", "Event", ListedHeader::event},
    {"o", "Event", ListedHeader::event},
    {"www-authenticate", "WWW-Authenticate", ListedHeader::challenge},
    {"proxy-authenticate", "Proxy-Authenticate", ListedHeader::challenge},
    {"content-length", "Content-Length", ListedHeader::content_length},
    {"l", "Content-Length", ListedHeader::content_length},
    {"content-type", "Content-Type", ListedHeader::content_type},
    {"c", "Content-Type", ListedHeader::content_type},
    {"max-forwards", "Max-Forwards", ListedHeader::max_forwards},
};

// With a 33rd entry, `1U << i` would shift by the full width of the 32-bit word, which is
// undefined.
static_assert(std::size(kListedNames) <= 32, "a name's candidates are bits of one word");

// For each lower-case first character, the kListedNames entries that begin with it, as bits.
constexpr std::array<std::uint32_t, 256> kListedByFirstChar = [] {
    // Starts as all zeros, so a character that begins no listed name yields no candidates and the
    // lookup ends without a single string compare.
    std::array<std::uint32_t, 256> index{};
    for (std::size_t i = 0; i < std::size(kListedNames); ++i) {
        index[static_cast<unsigned char>(kListedNames[i].lower.front())] |= 1U << i;
    }
    return index;
}();

// Bounds the length index and the names worth looking up. It is 18 at present, from
// "proxy-authenticate", which gives kListedByLength 19 slots, 0 to 18.
constexpr std::size_t kLongestListedName = [] {
    std::size_t longest = 0;
    for (const ListedName& listed : kListedNames) {
        longest = std::max(longest, listed.lower.size());
    }
    return longest;
}();

// For each name length, the kListedNames entries of that length, as bits.
constexpr std::array<std::uint32_t, kLongestListedName + 1> kListedByLength = [] {
    std::array<std::uint32_t, kLongestListedName + 1> index{};
    for (std::size_t i = 0; i < std::size(kListedNames); ++i) {
        index[kListedNames[i].lower.size()] |= 1U << i;
    }
    return index;
}();

// The listed header that `written_name` names, or null for any other header.
const ListedName* listedName(std::string_view written_name) {
    // Both tests protect what follows: front() needs at least one character, and a longer name
    // would index past the end of kListedByLength.
    if (written_name.empty() || written_name.size() > kLongestListedName) {
        return nullptr;
    }
    const unsigned char first =
        grammar::asciiLower(static_cast<unsigned char>(written_name.front()));
    // Intersecting the two indexes leaves the entries that share both first letter and length.
    // "Call-ID" starts with c and has 7 characters, which leaves bits 7 (contact) and 9 (call-id),
    // so two entries are compared instead of 26. countr_zero picks the lowest set bit, and
    // `candidates & (candidates - 1)` clears it for the next round.
    for (std::uint32_t candidates =
             kListedByFirstChar[first] & kListedByLength[written_name.size()];
         candidates != 0; candidates &= candidates - 1) {
        const ListedName& listed = kListedNames[std::countr_zero(candidates)];
        // Most senders write the canonical spelling, which a plain compare finds faster.
        if (written_name == listed.canonical || equalsLowerCased(listed.lower, written_name)) {
            return &listed;
        }
    }
    return nullptr;
}

// Contact and Record-Route: one entry per comma-separated element.
bool storeNameAddrList(IncomingMessage& message, CanonicalName name, std::string_view value,
                       Rule rule, Logger& logger) {
    const NameAddrField field =
        rule == Rule::Contact ? NameAddrField::contact : NameAddrField::record_route;
    // The scanner is tried first, and the grammar runs just for values it gives no result for.
    // Each element's start and length are offsets into `value`, so the raw text stored with it is
    // a slice of the message's own text and not a new string.
    if (std::optional<std::vector<ScannedNameAddr>> scanned = scanPlainNameAddrs(value, field)) {
        for (ScannedNameAddr& element : *scanned) {
            message.addParsedHeader(name, value.substr(element.raw_start, element.raw_length),
                                    GrammarValue(std::move(element.header)));
        }
        return true;
    }
    GrammarResult parsed = parseWithRule(value, rule, logger);
    ParsedData* data = parsedDataIn(parsed);
    // Nothing has been added to the message yet at this point, so a refused value leaves no
    // partial list behind.
    if (data == nullptr) {
        return false;
    }
    if (data->multi_header.empty()) {
        message.addHeader(name, value);  // "Contact: *" names no element
        return true;
    }
    // The record is this parse's own, so its elements are moved into the message.
    for (MultiHeaderEntry& element : data->multi_header) {
        const std::string_view raw = element.rawIn(value);
        // An element that has no parsed value still keeps its place in the list as raw text.
        if (element.parsed) {
            message.addParsedHeader(name, raw, GrammarValue(std::move(element.parsed)));
        } else {
            message.addHeader(name, raw);
        }
    }
    return true;
}

// Stores `value` as the only entry of `name`, parses it and hands its value to `apply`; false when
// it does not parse or `apply` refuses its kind of value.
template <typename Apply>
bool storeParsed(IncomingMessage& message, CanonicalName name, std::string_view value, Rule rule,
                 Apply apply) {
    // Because the value becomes the only entry, a repeated header replaces the earlier one: of two
    // CSeq lines, the second counts, both in the header map and in the fields `apply` fills.
    const GrammarValue* parsed = message.setHeaderParsedWith(name, value, rule);
    return parsed != nullptr && apply(*parsed);
}

// For headers where matching the rule is enough and no message field is filled from the value.
bool acceptAny(const GrammarValue&) {
    return true;
}

// Via lines are appended, not replaced, so their order in the message is kept. Just the first one
// is parsed, since via_branch comes from it; later ones are stored as text and cannot cause the
// message to be refused.
bool storeVia(IncomingMessage& message, CanonicalName name, std::string_view value) {
    const HeaderEntries* vias = message.headers().find(name.text);
    const bool first_via = vias == nullptr || vias->empty();
    if (!first_via) {
        message.addHeader(name, value);
        return true;
    }
    const GrammarValue* parsed = message.addHeaderParsedWith(name, value, Rule::Via);
    std::shared_ptr<ParsedData> data = parsed != nullptr ? parsed->asParsedData() : nullptr;
    if (!data) {
        return false;
    }
    message.via_branch = data->branch;
    return true;
}

// The name-address value of `parsed`, shared; null for any other kind of value.
std::shared_ptr<const NameAddrHeader> sharedNameAddr(const GrammarValue& parsed) {
    const auto* name_addr = std::get_if<std::shared_ptr<const NameAddrHeader>>(&parsed.v);
    return name_addr != nullptr ? *name_addr : nullptr;
}

// Keeps From or To as the message's own address and tag.
void keepAddress(IncomingMessage& message, std::shared_ptr<const NameAddrHeader> name_addr,
                 bool is_from) {
    (is_from ? message.from_tag : message.to_tag) = name_addr->getParam("tag");
    (is_from ? message.from : message.to) = SharedNameAddr(std::move(name_addr));
}

// Tries the scanner first and falls back to the From or To rule. Both ways end in keepAddress, so
// the address and its tag are set together whichever one succeeds.
bool storeFromOrTo(IncomingMessage& message, CanonicalName name, std::string_view value,
                   bool is_from) {
    if (std::optional<std::vector<ScannedNameAddr>> scanned =
            scanPlainNameAddrs(value, NameAddrField::from_to)) {
        // The header entry gets a copy of this pointer and keepAddress takes the pointer itself,
        // so the header map and message.from or message.to refer to one object.
        std::shared_ptr<const NameAddrHeader> name_addr = std::move(scanned->front().header);
        message.setParsedHeader(name, value, GrammarValue(name_addr));
        keepAddress(message, std::move(name_addr), is_from);
        return true;
    }
    return storeParsed(message, name, value, is_from ? Rule::From : Rule::To,
                       [&](const GrammarValue& parsed) {
                           std::shared_ptr<const NameAddrHeader> name_addr = sharedNameAddr(parsed);
                           // A value the rule accepted but that is no name-address is refused
                           // here, before keepAddress would call getParam through a null pointer.
                           if (name_addr == nullptr) {
                               return false;
                           }
                           keepAddress(message, std::move(name_addr), is_from);
                           return true;
                       });
}

bool storeCSeq(IncomingMessage& message, CanonicalName name, std::string_view value) {
    return storeParsed(message, name, value, Rule::CSeq, [&](const GrammarValue& parsed) {
        std::shared_ptr<ParsedData> data = parsed.asParsedData();
        if (!data || !data->cseq) {
            return false;
        }
        message.cseq = data->cseq;
        // A status line names no method, so a response learns from CSeq which request it answers:
        // "CSeq: 2 INVITE" makes it an INVITE response. A request keeps the method of its own
        // first line.
        if (!message.isRequest()) {
            message.method = data->method();
            message.method_name = data->method_str.value_or("");
        }
        return true;
    });
}

// A value that is not a parsed record is refused before either field is touched, so interval and
// refresher are taken from the same header.
bool storeSessionExpires(IncomingMessage& message, CanonicalName name, std::string_view value) {
    return storeParsed(message, name, value, Rule::Session_Expires,
                       [&](const GrammarValue& parsed) {
                           std::shared_ptr<ParsedData> data = parsed.asParsedData();
                           if (!data) {
                               return false;
                           }
                           message.session_expires = data->expires;
                           message.session_expires_refresher = data->refresher;
                           return true;
                       });
}

// Unlike From and To, this value goes straight to the grammar, and no tag is taken from it.
bool storeReferTo(IncomingMessage& message, CanonicalName name, std::string_view value) {
    return storeParsed(message, name, value, Rule::Refer_To, [&](const GrammarValue& parsed) {
        std::shared_ptr<const NameAddrHeader> name_addr = sharedNameAddr(parsed);
        if (name_addr == nullptr) {
            return false;
        }
        message.refer_to = SharedNameAddr(std::move(name_addr));
        return true;
    });
}

// Replaces and Event keep their parsed record.
bool storeParsedRecord(IncomingMessage& message, CanonicalName name, std::string_view value,
                       Rule rule, std::shared_ptr<ParsedData>& record) {
    // `record` is one of the message's own fields, passed by reference, and it is assigned only
    // once the value has proved to be a parsed record.
    return storeParsed(message, name, value, rule, [&](const GrammarValue& parsed) {
        std::shared_ptr<ParsedData> data = parsed.asParsedData();
        if (!data) {
            return false;
        }
        record = std::move(data);
        return true;
    });
}

// Headers stored with setHeader and parsed for validity only.
bool storeValidated(IncomingMessage& message, CanonicalName name, std::string_view value,
                    Rule rule) {
    return storeParsed(message, name, value, rule, acceptAny);
}

bool storeListedHeader(IncomingMessage& message, const ListedName& listed, std::string_view value,
                       Logger& logger) {
    const CanonicalName name{listed.canonical};
    switch (listed.header) {
        case ListedHeader::via:
            return storeVia(message, name, value);
        case ListedHeader::from:
            return storeFromOrTo(message, name, value, true);
        case ListedHeader::to:
            return storeFromOrTo(message, name, value, false);
        case ListedHeader::record_route:
            return storeNameAddrList(message, name, value, Rule::Record_Route, logger);
        case ListedHeader::contact:
            return storeNameAddrList(message, name, value, Rule::Contact, logger);
        case ListedHeader::call_id:
            // call_id gets its own copy of the text, and only after the rule has accepted it.
            return storeParsed(message, name, value, Rule::Call_ID, [&](const GrammarValue&) {
                message.call_id = std::string(value);
                return true;
            });
        case ListedHeader::cseq:
            return storeCSeq(message, name, value);
        case ListedHeader::session_expires:
            return storeSessionExpires(message, name, value);
        case ListedHeader::refer_to:
            return storeReferTo(message, name, value);
        case ListedHeader::replaces:
            return storeParsedRecord(message, name, value, Rule::Replaces, message.replaces);
        case ListedHeader::event:
            return storeParsedRecord(message, name, value, Rule::Event, message.event);
        case ListedHeader::challenge:
            // A response may offer several challenges; each is kept so the digest code can choose
            // the first one it can answer. Each is read when a challenge is answered, so a scheme
            // we do not know never drops the whole response.
            message.addHeader(name, value);
            return true;
        case ListedHeader::content_length:
            // A repeated Content-Length is kept beside the first, so that the sanity checks
            // can refuse a message whose length is not known.
            if (message.hasHeader(name.text)) {
                message.addHeader(name, value);
                return true;
            }
            // Only the first Content-Length must match the rule. Going through setHeader for a
            // second one would overwrite the first and hide the repetition.
            return storeValidated(message, name, value, Rule::Content_Length);
        case ListedHeader::content_type:
            return storeValidated(message, name, value, Rule::Content_Type);
        case ListedHeader::max_forwards:
            return storeValidated(message, name, value, Rule::Max_Forwards);
    }
    // Reached only if `header` holds none of the enumerators, as every case above returns.
    return false;
}

bool storeHeader(IncomingMessage& message, std::string_view written_name, std::string_view value,
                 Logger& logger) {
    if (const ListedName* listed = listedName(written_name)) {
        return storeListedHeader(message, *listed, value, logger);
    }
    // A header outside the table is not parsed here, so its value cannot make the message fail.
    message.addHeader(written_name, value);
    return true;
}

// The body after the empty line, checked against Content-Length.
void storeBody(IncomingMessage& message, std::string_view rest, Logger& logger) {
    const HeaderEntries* content_length = message.headers().find("Content-Length");
    // Without a Content-Length, everything after the empty line counts as body.
    if (content_length == nullptr || content_length->empty()) {
        message.body = std::string(rest);
        return;
    }
    // The first entry decides when the header is repeated. Text with no leading integer counts as
    // 0, and with zero or less the body is left unset, even if text follows the empty line.
    const std::int64_t declared = leadingInteger(content_length->front().raw).value_or(0);
    if (declared <= 0) {
        return;
    }
    const auto actual = static_cast<std::int64_t>(str_utf8_length(rest));
    // A mismatch is logged but does not cut the body: with 10 declared and 12 counted, the message
    // keeps all 12.
    if (actual != declared) {
        const std::string method_text =
            message.method ? std::string(toString(*message.method)) : message.method_name;
        logger.w(method_text + " received with content-length: " + std::to_string(declared) +
                 " but actual length is: " + std::to_string(actual));
    }
    message.body = std::string(rest);
}

}  // namespace

namespace {

// Common to both parseWithRule overloads: `rule` is what the grammar looks up, by name or by id,
// and `rule_name` is used just for the log line. An exception becomes a failed result with an
// empty error list, so callers have one kind of failure to test for.
template <typename RuleRef>
GrammarResult valueOf(std::string_view text, RuleRef rule, std::string_view rule_name,
                      Logger& logger) {
    try {
        return Grammar::parse(text, rule, GrammarOptions{.logger = &logger});
    } catch (const std::exception& error) {
        logger.d("grammar rule " + std::string(rule_name) + " not applied: " + error.what());
        return GrammarResult(std::vector<GrammarParserError>{});
    }
}

}  // namespace

GrammarResult parseWithRule(std::string_view text, std::string_view rule_name, Logger& logger) {
    return valueOf(text, rule_name, rule_name, logger);
}

GrammarResult parseWithRule(std::string_view text, Rule rule, Logger& logger) {
    return valueOf(text, rule, ruleName(rule), logger);
}

std::ptrdiff_t getHeader(std::string_view data, std::size_t start) {
    // substr throws when its start lies beyond the end. A start exactly at the end is allowed; it
    // finds no CRLF and is reported as malformed further down.
    if (start > data.size()) {
        return kHeaderSectionMalformed;
    }
    // Has to come before the search, which would otherwise find this same CRLF and report a header
    // of length zero.
    if (data.substr(start).starts_with(kCrlf)) {
        return kHeaderSectionEnd;
    }
    // In "A: 1\r\n 2\r\n\r\n" the first CRLF is at 4, but a space follows it, so the search
    // resumes at 6 and finds the CRLF at 8. The empty line follows that one, so 8 is returned. The
    // next call, starting at 10, gives kHeaderSectionEnd.
    std::size_t search = start;
    while (true) {
        const std::size_t crlf = data.find(kCrlf, search);
        if (crlf == std::string_view::npos) {
            return kHeaderSectionMalformed;
        }
        if (continuesHeader(data.substr(crlf + 2))) {
            search = crlf + 2;
            continue;
        }
        return static_cast<std::ptrdiff_t>(crlf);
    }
}

// `end` is exclusive and is the value getHeader returned. `data` should view the text owned by the
// message, since the stored values are slices of it.
HeaderLineResult parseHeader(IncomingMessage& message, std::string_view data, std::size_t start,
                             std::size_t end) {
    const std::string_view line = data.substr(start, end - start);
    // Splitting at the first colon leaves later ones in the value: "Call-ID: a:b" gives "a:b". In
    // a folded header the inner line breaks stay in the value too, as trimming works on its two
    // ends.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return {HeaderLineResult::Status::malformed, {}};
    }
    const std::string_view written_name = trimWhiteSpace(line.substr(0, colon));
    const std::string_view value = trimWhiteSpace(line.substr(colon + 1));
    if (!storeHeader(message, written_name, value, message.logger())) {
        return {HeaderLineResult::Status::unparsable,
                "error parsing header " + quoted(written_name)};
    }
    return {};
}

std::shared_ptr<IncomingMessage> parseMessage(std::string_view data, UaContext& ua) {
    Logger& logger = ua.logger();
    // The first line ends at the first CRLF whatever follows; the folding rule is applied to
    // headers only.
    const std::size_t first_crlf = data.find(kCrlf);
    if (first_crlf == std::string_view::npos) {
        logger.e("parseMessage() | no CRLF found, not a SIP message");
        return nullptr;
    }
    const std::string_view first_line = data.substr(0, first_crlf);
    std::shared_ptr<IncomingMessage> message = messageFromFirstLine(first_line, ua);
    if (!message) {
        logger.e("parseMessage() | error parsing first line of SIP message: " + quoted(first_line));
        return nullptr;
    }
    // Copied only after the first line has been accepted, so text that is no SIP message is turned
    // away without a copy. Positions found in `data` stay valid, as both hold the same bytes.
    message->data = std::string(data);
    // Header values are stored as views into the message's own copy of the text.
    const std::string_view text = message->data;

    std::size_t position = first_crlf + 2;
    // Every round either returns or moves `position` at least two characters on, past the CRLF
    // just found, so the loop ends even on hostile or cut-off text.
    while (true) {
        const std::ptrdiff_t end = getHeader(text, position);
        if (end == kHeaderSectionEnd) {
            // The body is handled last because it depends on the stored Content-Length, and its
            // log text on the method, which a response has only once CSeq is read. The 2 skips the
            // empty line itself.
            storeBody(*message, text.substr(position + 2), logger);
            return message;
        }
        if (end == kHeaderSectionMalformed) {
            logger.e("parseMessage() | malformed message");
            return nullptr;
        }
        const HeaderLineResult result =
            parseHeader(*message, text, position, static_cast<std::size_t>(end));
        if (result.status == HeaderLineResult::Status::malformed) {
            logger.e("parseMessage() | malformed message");
            return nullptr;
        }
        if (result.status == HeaderLineResult::Status::unparsable) {
            logger.e("parseMessage() |" + result.error);
            return nullptr;
        }
        position = static_cast<std::size_t>(end) + 2;
    }
}

}  // namespace ortane
