// Event and Allow-Events, Subscription-State, Session-Expires, Replaces and Reason: each value
// goes into the parse record, its generic parameters into `params`.
#include <array>

#include "ortane/base/text.h"
#include "ortane/grammar/action_context.h"
#include "ortane/grammar/grammar_builder.h"
#include "ortane/grammar/text_helpers.h"

namespace ortane::grammar {

namespace {

using enum Rule;

GrammarValue record(ActionContext& context) {
    return context.parser().sharedData();
}

GrammarValue nothing(ActionContext&) {
    return {};
}

GrammarValue matchedText(ActionContext& context) {
    return context.text();
}

// delta-seconds gives an integer; a text of digits is read the same way.
std::int64_t seconds(const GrammarValue& value) {
    if (std::optional<std::int64_t> number = value.asInteger()) {
        return *number;
    }
    return GrammarParser::parseInt(value.asText().value_or(""));
}

// --- Event and Allow-Events -----------------------------------------------------------------

GrammarValue lowerText(ActionContext& context) {
    return lowerCaseAscii(context.text());
}

GrammarValue storeEvent(ActionContext& context) {
    context.data().event = std::string(*context.item(0).asText());
    return context.parser().sharedData();
}

void defineEventRules(GrammarBuilder& g) {
    g.rule(Event, act(seq(event_type, star(seq(SEMI, event_param))), storeEvent));
    g.rule(Allow_Events, seq(event_type, star(seq(COMMA, event_type))));
    g.rule(event_type, onMatch(seq(event_package, star(seq('.', event_template))), lowerText),
           kMemo);
    g.rule(event_package, onMatch(token_nodot, matchedText), kInternal);
    g.rule(event_template, onMatch(token_nodot, matchedText), kInternal);
    // "id" is an ordinary parameter: its text lands in `params` like any other.
    g.rule(event_param, onMatch(generic_param, nothing), kInternal);
}

// --- Subscription-State ---------------------------------------------------------------------

// The state as written: "Active" stays "Active".
GrammarValue storeState(ActionContext& context) {
    context.data().rare().state = std::string(context.text());
    return std::move(context.value());
}

GrammarValue storeSubscriptionReason(ActionContext& context) {
    context.data().rare().reason = std::string(*context.item(2).asText());
    return {};
}

GrammarValue storeSubscriptionExpires(ActionContext& context) {
    context.data().expires = seconds(context.item(2));
    return {};
}

constexpr std::array<std::string_view, 7> kEventReasons = {
    "deactivated", "giveup", "invariant", "noresource", "probation", "rejected", "timeout"};

// A known reason in any letter case gives its lower-case name; any other token, also one that
// merely begins with a known reason ("noresource2"), stays as written.
GrammarValue eventReason(ActionContext& context) {
    std::string_view text = context.text();
    std::string lower = lowerCaseAscii(text);
    for (std::string_view known : kEventReasons) {
        if (lower == known) {
            return known;
        }
    }
    return text;
}

void defineSubscriptionStateRules(GrammarBuilder& g) {
    g.rule(Subscription_State,
           onMatch(seq(substate_value, star(seq(SEMI, subexp_params))), record));
    g.rule(substate_value,
           passOn(choice(ilit("active"), ilit("pending"), ilit("terminated"), extension_substate),
                  storeState));
    g.rule(extension_substate, onMatch(token, matchedText), kInternal);
    // "retry_after" with an underscore is matched and dropped; the hyphenated "retry-after" is a
    // generic parameter, so its value is found in `params`.
    g.rule(
        subexp_params,
        onMatch(choice(act(seq(ilit("reason"), EQUAL, event_reason_value), storeSubscriptionReason),
                       act(seq(ilit("expires"), EQUAL, delta_seconds), storeSubscriptionExpires),
                       seq(ilit("retry_after"), EQUAL, delta_seconds), generic_param),
                record));
    g.rule(event_reason_value, onMatch(event_reason_extension, eventReason));
    g.rule(event_reason_extension, onMatch(token, matchedText), kInternal);
}

// --- Session-Expires ------------------------------------------------------------------------

GrammarValue storeSessionExpires(ActionContext& context) {
    context.data().expires = seconds(context.value());
    return {};
}

GrammarValue storeRefresher(ActionContext& context) {
    context.data().refresher = std::string(*context.item(2).asText());
    return {};
}

void defineSessionExpiresRules(GrammarBuilder& g) {
    g.rule(Session_Expires, onMatch(seq(s_e_expires, star(seq(SEMI, s_e_params))), record));
    g.rule(s_e_expires, act(delta_seconds, storeSessionExpires));
    g.rule(s_e_params, choice(s_e_refresher, s_e_extension));
    g.rule(s_e_refresher,
           act(seq(ilit("refresher"), EQUAL, choice(ilit("uac"), ilit("uas"))), storeRefresher));
    g.rule(s_e_extension, onMatch(generic_param, nothing), kInternal);
}

// --- Replaces -------------------------------------------------------------------------------

GrammarValue storeCallId(ActionContext& context) {
    context.data().rare().call_id = std::string(context.text());
    return std::move(context.value());
}

GrammarValue storeToTag(ActionContext& context) {
    context.data().rare().to_tag = std::string(*context.item(2).asText());
    return {};
}

GrammarValue storeFromTag(ActionContext& context) {
    context.data().rare().from_tag = std::string(*context.item(2).asText());
    return {};
}

void defineReplacesRules(GrammarBuilder& g) {
    g.rule(Replaces, onMatch(seq(call_id, star(seq(SEMI, replaces_param))), record));
    g.rule(call_id, passOn(seq(word, opt(seq('@', word))), storeCallId));
    g.rule(replaces_param, choice(to_tag, from_tag, early_flag, generic_param));
    // The tag names match only in lower case; "To-Tag" is a generic parameter.
    g.rule(to_tag, act(seq(lit("to-tag"), EQUAL, token), storeToTag));
    g.rule(from_tag, act(seq(lit("from-tag"), EQUAL, token), storeFromTag));
}

// --- Reason ---------------------------------------------------------------------------------

GrammarValue storeReasonProtocol(ActionContext& context) {
    context.data().protocol = lowerCaseAscii(*context.item(0).asText());
    return context.parser().sharedData();
}

void defineReasonRules(GrammarBuilder& g) {
    // One reason value; a comma-separated list ends at its first comma.
    g.rule(Reason, act(seq(choice(ilit("SIP"), token), star(seq(SEMI, reason_param))),
                       storeReasonProtocol));
    g.rule(reason_param, choice(reason_cause, generic_param));
    // The cause is read and not kept; a "text" parameter stays in `params` as written, quotes
    // included.
    g.rule(reason_cause, onMatch(seq(ilit("cause"), EQUAL, plus(DIGIT)), nothing));
}

}  // namespace

void defineEventHeaderRules(GrammarBuilder& grammar) {
    defineEventRules(grammar);
    defineSubscriptionStateRules(grammar);
    defineSessionExpiresRules(grammar);
    defineReplacesRules(grammar);
    defineReasonRules(grammar);
}

}  // namespace ortane::grammar
