/*
 * Turns the text of one SIP message into an IncomingRequest or IncomingResponse, or into null when
 * a part that must parse does not. parseMessage reads the first line, then alternates getHeader,
 * which finds where a header ends, with parseHeader, which splits and stores it, until an empty
 * line leads to the body. Listed headers get a canonical name and, apart from challenges and later
 * Via entries, are parsed at once, with results copied into fields of the message; others stay
 * text. parseWithRule runs the grammar and turns its exceptions into an empty result.
 */
#include "ortane/parser.h"

#include "ortane/exceptions.h"
#include "ortane/grammar.h"
#include "ortane/logger.h"
#include "ortane/message_text.h"
#include "ortane/ua_context.h"
#include "ortane/utils.h"

namespace ortane {

namespace {

constexpr std::string_view kCrlf = "\r\n";

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Whether the line that starts `after` is a folded continuation of the header line before it: it
// begins with white space, ASCII or a Unicode space character.
bool continuesHeader(std::string_view after) {
    // CR is not printable, so without this test the empty line that ends the headers would reach
    // the white space check below and could be taken for a fold.
    if (after.empty() || after.starts_with(kCrlf)) {
        return false;
    }
    // Unsigned, so that bytes of 0x80 and above do not turn negative: they may begin a multi-byte
    // space and need the full check, while a letter such as 'V' (0x56) is settled here.
    const auto first = static_cast<unsigned char>(after.front());
    if (first > ' ' && first < 0x80) {
        return false;  // a printable ASCII character is no white space
    }
    return leadingWhiteSpaceLength(after) > 0;
}

// What a first line says: a request line or a status line.
std::shared_ptr<IncomingMessage> messageFromFirstLine(std::string_view line, UaContext& ua) {
    std::optional<GrammarValue> value = parseWithRule(line, Rule::Request_Response, ua.logger());
    std::shared_ptr<ParsedData> first = value ? value->asParsedData() : nullptr;
    if (!first) {
        return nullptr;
    }
    // Only a status line carries a status code, so its absence means a request.
    if (!first->status_code) {
        if (!first->method_str) {
            return nullptr;
        }
        // The record is this parse's own, so its parts are moved into the message.
        auto request = std::make_shared<IncomingRequest>(ua);
        // method() is read before method_str is moved out, so it never sees an emptied record.
        request->method = first->method();
        request->method_name = std::move(*first->method_str);
        request->ruri = std::move(first->uri);
        return request;
    }
    auto response = std::make_shared<IncomingResponse>(ua.logger());
    response->status_code = static_cast<int>(*first->status_code);
    response->reason_phrase = std::move(first->reason_phrase);
    return response;
}

// Contact and Record-Route: one entry per comma-separated element.
bool storeNameAddrList(IncomingMessage& message, std::string_view name, std::string_view value,
                       Rule rule, Logger& logger) {
    // Parsing comes first here, unlike in parseStored, so a value that fails leaves nothing in the
    // message.
    std::optional<GrammarValue> parsed = parseWithRule(value, rule, logger);
    if (!parsed) {
        return false;
    }
    std::shared_ptr<ParsedData> data = parsed->asParsedData();
    if (!data) {
        return false;
    }
    if (data->multi_header.empty()) {
        message.addHeader(name, std::string(value));  // "Contact: *" names no element
        return true;
    }
    // The record is this parse's own, so its elements are moved into the message.
    for (MultiHeaderEntry& element : data->multi_header) {
        if (element.parsed) {
            message.addParsedHeader(
                name, std::move(element.raw),
                GrammarValue(std::make_shared<const NameAddrHeader>(std::move(*element.parsed))));
        } else {
            // An element without a parsed form does not fail the header: its text is kept beside
            // its parsed neighbours.
            message.addHeader(name, std::move(element.raw));
        }
    }
    return true;
}

// Parses the entry just stored under `name` and hands its value to `apply`; false when it does not
// parse or `apply` refuses its kind of value.
template <typename Apply>
bool parseStored(IncomingMessage& message, std::string_view name, Rule rule, Apply apply) {
    std::optional<GrammarValue> value = message.parseHeaderWith(name, rule);
    return value && apply(*value);
}

bool acceptAny(const GrammarValue&) {
    return true;
}

// Matches the lower-cased name, long or compact, and stores the value under one canonical name, so
// later lookups need a single spelling. Where parseStored is used, the text must go in first,
// because that parses the stored entry. False makes parseMessage give up the whole message.
bool storeListedHeader(IncomingMessage& message, std::string_view lower_name,
                       std::string_view written_name, std::string value, Logger& logger) {
    if (lower_name == "via" || lower_name == "v") {
        const HeaderEntries* vias = message.headers().find("Via");
        // Asked before the new entry goes in, since afterwards the list is never empty.
        const bool first_via = vias == nullptr || vias->empty();
        message.addHeader("Via", std::move(value));
        // Later Via entries stay unparsed: only the topmost gives via_branch, by which SanityRun
        // looks up the server transaction.
        if (!first_via) {
            return true;
        }
        return parseStored(message, "Via", Rule::Via, [&](const GrammarValue& parsed) {
            std::shared_ptr<ParsedData> data = parsed.asParsedData();
            if (!data) {
                return false;
            }
            message.via_branch = data->branch;
            return true;
        });
    }
    if (lower_name == "from" || lower_name == "f" || lower_name == "to" || lower_name == "t") {
        const bool is_from = lower_name == "from" || lower_name == "f";
        const std::string_view canonical = is_from ? "From" : "To";
        message.setHeader(canonical, std::move(value));
        return parseStored(
            message, canonical, is_from ? Rule::From : Rule::To, [&](const GrammarValue& parsed) {
                // The tag is copied out beside the header: SanityRun treats a request without
                // to_tag as out of dialog.
                const NameAddrHeader* name_addr = parsed.asNameAddr();
                if (name_addr == nullptr) {
                    return false;
                }
                (is_from ? message.from : message.to) = *name_addr;
                (is_from ? message.from_tag : message.to_tag) = name_addr->getParam("tag");
                return true;
            });
    }
    if (lower_name == "record-route") {
        return storeNameAddrList(message, "Record-Route", value, Rule::Record_Route, logger);
    }
    if (lower_name == "contact" || lower_name == "m") {
        return storeNameAddrList(message, "Contact", value, Rule::Contact, logger);
    }
    if (lower_name == "call-id" || lower_name == "i") {
        // Stored as a copy, because the lambda needs `value` again: once the rule accepts it, the
        // text as written moves into call_id.
        message.setHeader("Call-ID", value);
        return parseStored(message, "Call-ID", Rule::Call_ID, [&](const GrammarValue&) {
            message.call_id = std::move(value);
            return true;
        });
    }
    if (lower_name == "cseq") {
        message.setHeader("CSeq", std::move(value));
        return parseStored(message, "CSeq", Rule::CSeq, [&](const GrammarValue& parsed) {
            std::shared_ptr<ParsedData> data = parsed.asParsedData();
            if (!data || !data->cseq) {
                return false;
            }
            message.cseq = data->cseq;
            // A status line has no method, so a response takes it from CSeq: `7 INVITE` gives
            // INVITE. A request keeps the one from its first line, which lets SanityRun compare
            // the two.
            if (!message.isRequest()) {
                message.method = data->method();
                message.method_name = data->method_str.value_or("");
            }
            return true;
        });
    }
    if (lower_name == "session-expires" || lower_name == "x") {
        message.setHeader("Session-Expires", std::move(value));
        return parseStored(message, "Session-Expires", Rule::Session_Expires,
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
    if (lower_name == "refer-to" || lower_name == "r") {
        message.setHeader("Refer-To", std::move(value));
        return parseStored(message, "Refer-To", Rule::Refer_To, [&](const GrammarValue& parsed) {
            const NameAddrHeader* name_addr = parsed.asNameAddr();
            if (name_addr == nullptr) {
                return false;
            }
            message.refer_to = *name_addr;
            return true;
        });
    }
    if (lower_name == "replaces" || lower_name == "event" || lower_name == "o") {
        const bool is_replaces = lower_name == "replaces";
        const std::string_view canonical = is_replaces ? "Replaces" : "Event";
        message.setHeader(canonical, std::move(value));
        return parseStored(message, canonical, is_replaces ? Rule::Replaces : Rule::Event,
                           [&](const GrammarValue& parsed) {
                               std::shared_ptr<ParsedData> data = parsed.asParsedData();
                               if (!data) {
                                   return false;
                               }
                               (is_replaces ? message.replaces : message.event) = std::move(data);
                               return true;
                           });
    }

    // A response may offer several challenges; each is kept so the digest code can choose the
    // first one it can answer. Each is read when a challenge is answered, so a scheme we do not
    // know never drops the whole response.
    if (lower_name == "www-authenticate" || lower_name == "proxy-authenticate") {
        message.addHeader(
            lower_name == "www-authenticate" ? "WWW-Authenticate" : "Proxy-Authenticate",
            std::move(value));
        return true;
    }

    // Headers stored with setHeader and parsed for validity only.
    struct ValidatedOnly {
        // Compared with the lower-cased name, so entries must be lower case.
        std::string_view listed;
        // Long and compact forms share this name: `l` and `content-length` both end as
        // Content-Length, which storeBody reads.
        std::string_view canonical;
        Rule rule;
    };
    static constexpr ValidatedOnly kValidatedOnly[] = {
        {"content-length", "Content-Length", Rule::Content_Length},
        {"l", "Content-Length", Rule::Content_Length},
        {"content-type", "Content-Type", Rule::Content_Type},
        {"c", "Content-Type", Rule::Content_Type},
        {"max-forwards", "Max-Forwards", Rule::Max_Forwards},
    };
    for (const auto& [listed, canonical, rule] : kValidatedOnly) {
        if (lower_name == listed) {
            message.setHeader(canonical, std::move(value));
            return parseStored(message, canonical, rule, acceptAny);
        }
    }

    // Unlisted names keep the sender's spelling and are not parsed here, so an unknown header
    // cannot fail the message.
    message.addHeader(written_name, std::move(value));
    return true;
}

// The body after the empty line, checked against Content-Length.
void storeBody(IncomingMessage& message, std::string_view rest, Logger& logger) {
    const std::optional<std::string> content_length = message.getHeader("Content-Length");
    if (!content_length) {
        message.body = std::string(rest);
        return;
    }
    const std::int64_t declared = leadingInteger(*content_length).value_or(0);
    // Text without a leading number counts as 0 too. The body is then left unset, even when text
    // follows the empty line.
    if (declared <= 0) {
        return;
    }
    const auto actual = static_cast<std::int64_t>(str_utf8_length(rest));
    // A mismatch is only logged and the text is kept whole. With 10 declared and 7 present, the
    // message still leaves the parser, and SanityRun, which measures with the same
    // str_utf8_length, refuses it later.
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

// Shared body of both parseWithRule overloads: `rule` goes to the grammar as given, a Rule or a
// name, and `rule_name` serves only the log line. A failed match and an exception both come out as
// nullopt, so callers need no handler of their own.
template <typename RuleRef>
std::optional<GrammarValue> valueOf(std::string_view text, RuleRef rule, std::string_view rule_name,
                                    Logger& logger) {
    try {
        GrammarResult result = Grammar::parse(text, rule, GrammarOptions{.logger = &logger});
        if (!result.ok()) {
            return std::nullopt;
        }
        return std::move(result).value();
    } catch (const std::exception& error) {
        logger.d("grammar rule " + std::string(rule_name) + " not applied: " + error.what());
        return std::nullopt;
    }
}

}  // namespace

std::optional<GrammarValue> parseWithRule(std::string_view text, std::string_view rule_name,
                                          Logger& logger) {
    return valueOf(text, rule_name, rule_name, logger);
}

std::optional<GrammarValue> parseWithRule(std::string_view text, Rule rule, Logger& logger) {
    return valueOf(text, rule, ruleName(rule), logger);
}

// Finds the CRLF that ends the header starting at `start`, passing over any CRLF followed by a
// folded line. In "A: 1\r\n B\r\n\r\n" from 0, the CRLF at 4 is followed by a space, so the search
// resumes at 6 and returns 8. The next call, from 10, meets a CRLF at once and reports the end of
// the headers.
std::ptrdiff_t getHeader(std::string_view data, std::size_t start) {
    // substr would throw for a start past the end. A start equal to the size gets through and is
    // malformed for want of a CRLF.
    if (start > data.size()) {
        return kHeaderSectionMalformed;
    }
    if (data.substr(start).starts_with(kCrlf)) {
        return kHeaderSectionEnd;
    }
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

// Expects the range getHeader found: `end` must not lie before `start`, or the subtraction wraps.
// A line without a colon is malformed and carries no error text; a refused value is unparsable and
// names its header; a default result means success.
HeaderLineResult parseHeader(IncomingMessage& message, std::string_view data, std::size_t start,
                             std::size_t end) {
    const std::string_view line = data.substr(start, end - start);
    // The first colon splits the line, so `To: sip:a@b` gives `To` and `sip:a@b`.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return {HeaderLineResult::Status::malformed, {}};
    }
    const std::string_view written_name = trimWhiteSpace(line.substr(0, colon));
    // Only the ends are trimmed; the CRLF of a folded header stays inside the value.
    std::string value(trimWhiteSpace(line.substr(colon + 1)));
    if (!storeListedHeader(message, lowerCaseAscii(written_name), written_name, std::move(value),
                           message.logger())) {
        return {HeaderLineResult::Status::unparsable,
                "error parsing header " + quoted(written_name)};
    }
    return {};
}

// Stops at the first part that fails, logs an error and returns null, so a caller never gets a
// half-filled message.
std::shared_ptr<IncomingMessage> parseMessage(std::string_view data, UaContext& ua) {
    Logger& logger = ua.logger();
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
    message->data = std::string(data);

    std::size_t position = first_crlf + 2;
    while (true) {
        const std::ptrdiff_t end = getHeader(data, position);
        if (end == kHeaderSectionEnd) {
            // `position` is at the empty line itself, so the body starts two characters on.
            storeBody(*message, data.substr(position + 2), logger);
            return message;
        }
        if (end == kHeaderSectionMalformed) {
            logger.e("parseMessage() | malformed message");
            return nullptr;
        }
        // Both sentinels are handled by now, so `end` is a real offset and may become unsigned.
        const HeaderLineResult result =
            parseHeader(*message, data, position, static_cast<std::size_t>(end));
        if (result.status == HeaderLineResult::Status::malformed) {
            logger.e("parseMessage() | malformed message");
            return nullptr;
        }
        if (result.status == HeaderLineResult::Status::unparsable) {
            logger.e("parseMessage() |" + result.error);
            return nullptr;
        }
        // Steps over the CRLF; each round moves on by at least two characters, so the loop ends.
        position = static_cast<std::size_t>(end) + 2;
    }
}

}  // namespace ortane
