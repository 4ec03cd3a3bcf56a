/*
 * Feeds arbitrary bytes to the message, grammar and SDP parsers and checks properties that must
 * hold for any input. parseAsMessage only has to return. The other two entry points give false
 * when a property breaks: parseAsHeaderValue compares a parse with the memo to one without it, and
 * parseAsSdp checks that written or edited SDP can be read again. Input that a parser refuses is
 * not a failure.
 */
#include "fuzz/fuzz_targets.h"

#include <string>
#include <vector>

#include "ortane/base/exceptions.h"
#include "ortane/grammar/grammar_parser.h"
#include "ortane/message/parser.h"
#include "ortane/sdp/sdp_text.h"
#include "ortane/session/audio_only_sdp.h"
#include "ortane/session/hold_sdp.h"
#include "ortane/session/remote_offer.h"
#include "tools/offline_ua/offline_ua_context.h"

namespace ortane::fuzz {

namespace {

// Without the memo a parse may take time exponential in the input, so long values are parsed
// with the memo only.
constexpr std::size_t kLongestUnmemoisedValue = 256;

// Finds the rules that can start a parse by trying each on empty text. A TypeError excludes a
// rule; one that merely fails to match "" stays, as success is not looked at.
std::vector<std::string_view> namedRules() {
    std::vector<std::string_view> names;
    GrammarParser parser;
    for (std::size_t i = 0; i < kRuleCount; ++i) {
        std::string_view name = ruleName(static_cast<Rule>(i));
        try {
            parser.parse("", name);
            names.push_back(name);
        } catch (const TypeError&) {
            // reached only from other rules
        }
    }
    return names;
}

// An exact name picks its rule; any other text picks one by its byte sum, so every input reaches
// some rule and the same input reaches the same one. "ab" sums to 97 + 98 = 195, which among 100
// names would be index 95. The list is built once, on the first call.
std::string_view pickRule(std::string_view name) {
    static const std::vector<std::string_view> names = namedRules();
    for (std::string_view known : names) {
        if (known == name) {
            return known;
        }
    }
    std::size_t sum = 0;
    for (char c : name) {
        sum += static_cast<unsigned char>(c);
    }
    return names[sum % names.size()];
}

// Parse records compare by identity, and each parser has its own; their content is the parser's
// record, which is compared on its own.
bool sameValue(const GrammarValue& a, const GrammarValue& b) {
    // Two records count as equal here, but a record against any other kind of value is a
    // difference.
    if (a.asParsedData() || b.asParsedData()) {
        return a.asParsedData() && b.asParsedData();
    }
    const GrammarList* a_list = a.asList();
    const GrammarList* b_list = b.asList();
    if (a_list == nullptr || b_list == nullptr) {
        return a == b;
    }
    if (a_list->size() != b_list->size()) {
        return false;
    }
    for (std::size_t i = 0; i < a_list->size(); ++i) {
        if (!sameValue((*a_list)[i], (*b_list)[i])) {
            return false;
        }
    }
    return true;
}

bool sameOutcome(GrammarParser& with_memo, const GrammarValue& memo_value,
                 GrammarParser& without_memo, const GrammarValue& plain_value) {
    return with_memo.success() == without_memo.success() &&
           with_memo.cursor() == without_memo.cursor() && with_memo.data() == without_memo.data() &&
           sameValue(memo_value, plain_value);
}

// Written SDP reads back to a description that writes the same text again.
bool writesStably(const sdp::Description& description) {
    const std::string text = sdp::write(description);
    const sdp::ParseResult again = sdp::parse(text);
    return again.ok() && sdp::write(again.value()) == text;
}

// An edit may refuse its input, which passes; text that it does return must parse.
bool readsAsSdp(const sdp::EditResult& edited) {
    return !edited.ok() || sdp::parse(edited.value()).ok();
}

}  // namespace

void parseAsMessage(std::string_view data) {
    tools::OfflineUaContext ua;
    parseMessage(data, ua);
}

bool parseAsHeaderValue(std::string_view data) {
    std::size_t newline = data.find('\n');
    std::string_view name = data.substr(0, newline);
    // "Contact\n<sip:a@b>" splits into name and value. Without a newline the whole input is the
    // name, and the value must be set to empty explicitly: npos + 1 wraps to 0, so substr would
    // return the whole input.
    std::string_view value = newline == std::string_view::npos ? "" : data.substr(newline + 1);
    std::string_view rule = pickRule(name);

    GrammarParser with_memo;
    GrammarValue memo_value = with_memo.parse(value, rule).detached();
    // For a long value, true means just that the parse with the memo came back; nothing was
    // compared.
    if (value.size() > kLongestUnmemoisedValue) {
        return true;
    }
    GrammarParser without_memo({.memo = false});
    GrammarValue plain_value = without_memo.parse(value, rule).detached();
    return sameOutcome(with_memo, memo_value, without_memo, plain_value);
}

bool parseAsSdp(std::string_view data) {
    const sdp::ParseResult parsed = sdp::parse(data);
    if (parsed.ok()) {
        // The results of these calls are dropped; they run to show that any description that
        // parses can be processed.
        readOffer(parsed.value());
        holdOffered(parsed.value(), true);
        holdOffered(parsed.value(), false);
        if (!writesStably(parsed.value())) {
            return false;
        }
    }
    // The text edits also get input that failed to parse above, so they have to cope with text
    // that is not SDP.
    sdpOfferToWebRTC(data);
    return readsAsSdp(rejectVideoMedia(data)) &&
           readsAsSdp(mangleOffer(data, HoldState{.local = true, .remote = false})) &&
           readsAsSdp(mangleOffer(data, HoldState{.local = false, .remote = true}));
}

}  // namespace ortane::fuzz
