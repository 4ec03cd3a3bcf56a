/*
 * Parses one raw SIP message and turns the outcome into a text line or a JSON object.
 * parseRawMessage() adapts the line ends, runs the parser and, when no message comes back, takes
 * the reason from the errors logged in the context. summaryLine() and jsonReport() look at
 * report.message first, because the reason is filled only on refusal.
 */
#include "tools/sip_parse/message_report.h"

#include "ortane/message/parser.h"
#include "tools/json_text/json_text.h"
#include "tools/offline_ua/offline_ua_context.h"

namespace ortane::tools {

namespace {

constexpr std::size_t kLongestReason = 120;

// The error line without the parser's "parseMessage() |" lead, cut to a readable length.
std::string shortReason(std::string_view error) {
    constexpr std::string_view lead = "parseMessage() |";
    if (error.starts_with(lead)) {
        error.remove_prefix(lead.size());
    }
    while (!error.empty() && error.front() == ' ') {
        error.remove_prefix(1);
    }
    // The limit counts bytes: a reason of 130 becomes 123, the first 120 and three dots.
    if (error.size() > kLongestReason) {
        return std::string(error.substr(0, kLongestReason)) + "...";
    }
    return std::string(error);
}

// The value goes in unchanged, so callers pass finished JSON: a quoted string, a number or an
// array.
std::string field(std::string_view name, std::string_view json_value) {
    return jsonString(name) + ":" + std::string(json_value);
}

// The Request-URI as the request line wrote it (a tel: URI has no parsed form).
std::string_view requestUriText(const IncomingMessage& message) {
    std::string_view line = message.data;
    line = line.substr(0, line.find("\r\n"));
    // In "OPTIONS tel:100 SIP/2.0" the spaces are at 7 and 15, so 7 characters from 8 on give
    // "tel:100". With fewer than two spaces the result is empty.
    std::size_t first_space = line.find(' ');
    std::size_t last_space = line.rfind(' ');
    if (first_space == std::string_view::npos || last_space <= first_space) {
        return {};
    }
    return line.substr(first_space + 1, last_space - first_space - 1);
}

std::string firstLineFields(const IncomingMessage& message) {
    if (message.isRequest()) {
        return field("type", "\"REQUEST\"") + "," +
               field("method", jsonString(message.method_name)) + "," +
               field("request_uri", jsonString(requestUriText(message)));
    }
    return field("type", "\"RESPONSE\"") + "," +
           field("status_code", std::to_string(message.status_code.value_or(0))) + "," +
           field("reason_phrase", jsonString(message.reason_phrase.value_or("")));
}

std::string headerList(const IncomingMessage& message) {
    std::string out = "[";
    bool first = true;
    // A header that occurs several times gives one object per entry, grouped under its name.
    for (const auto& [name, entries] : message.headers()) {
        for (const HeaderEntry& entry : entries) {
            out += first ? "" : ",";
            first = false;
            out += "{" + field("name", jsonString(name)) + "," +
                   field("value", jsonString(entry.raw)) + "}";
        }
    }
    return out + "]";
}

}  // namespace

std::string withCrlfLineEnds(std::string_view raw) {
    // A single CRLF anywhere marks the text as already in wire form, and it is left as it is.
    if (raw.find("\r\n") != std::string_view::npos) {
        return std::string(raw);
    }
    // Only the part up to and including the first blank line gets CRs, so the body keeps its bytes
    // and length. Without a blank line the whole text counts as headers.
    std::size_t header_end = raw.find("\n\n");
    std::string_view head =
        raw.substr(0, header_end == std::string_view::npos ? raw.size() : header_end + 2);
    std::string out;
    out.reserve(raw.size() + 64);
    for (char c : head) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    out += raw.substr(head.size());
    return out;
}

MessageReport parseRawMessage(std::string_view raw, OfflineUaContext& ua) {
    // Drops errors left from an earlier message parsed with the same context, so the reason
    // belongs to this one.
    ua.takeErrors();
    MessageReport report;
    report.message = parseMessage(withCrlfLineEnds(raw), ua);
    if (!report.message) {
        std::vector<std::string> errors = ua.takeErrors();
        report.reason = errors.empty() ? "not a SIP message" : shortReason(errors.front());
    }
    return report;
}

std::string summaryLine(std::string_view file, const MessageReport& report) {
    std::string line = std::string(file) + ": ";
    if (!report.message) {
        return line + "rejected " + report.reason;
    }
    if (report.message->isRequest()) {
        return line + "ok REQUEST " + report.message->method_name;
    }
    return line + "ok RESPONSE " + std::to_string(report.message->status_code.value_or(0));
}

std::string jsonReport(std::string_view file, const MessageReport& report) {
    std::string out = "{" + field("file", jsonString(file)) + ",";
    if (!report.message) {
        return out + field("result", "\"rejected\"") + "," +
               field("reason", jsonString(report.reason)) + "}";
    }
    const IncomingMessage& message = *report.message;
    return out + field("result", "\"ok\"") + "," + firstLineFields(message) + "," +
           field("headers", headerList(message)) + "," +
           field("body_length", std::to_string(message.body.size())) + "}";
}

}  // namespace ortane::tools
