/*
 * Checks how a dialled string, with an optional default domain, becomes a SIP URI. The table
 * covers phone numbers, full URIs, user@host text and input that gives no URI, and compares the
 * printed result.
 */
#include "ortane/message/dial_target.h"

#include <gtest/gtest.h>

#include "ortane/grammar/uri.h"

namespace ortane {
namespace {

// The domain is used when the target names no host, and ignored in "sips:bob@other". Visual
// separators go only if a plain number remains: "555-123-4567" becomes "5551234567", but the space
// in "(555) 123-4567" keeps it whole.
TEST(NormalizeTargetTest, DialTargets) {
    const struct {
        std::string_view target;
        std::optional<std::string_view> domain;
        std::optional<std::string_view> uri;
    } cases[] = {
        {"555-123-4567", "pbx", "sip:5551234567@pbx"},
        {"(555) 123-4567", "pbx", "sip:(555)%20123-4567@pbx"},
        {"tel:+1.555.123.4567", "pbx", "sip:+15551234567@pbx"},
        {"SIP:bob", "pbx:5060;transport=ws", "sip:bob@pbx:5060;transport=ws"},
        {"sips:bob@other", "pbx", "sip:bob@other"},
        {"alice@pbx@other", "pbx", "sip:alice%40pbx@other"},
        {"alice smith@other", std::nullopt, "sip:alice%20smith@other"},
        {"bob", std::nullopt, std::nullopt},
        {"", "pbx", std::nullopt},
        {"bob@", std::nullopt, std::nullopt},
        {"bob", "bad host!", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<URI> uri = normalizeTarget(c.target, c.domain);
        ASSERT_EQ(uri.has_value(), c.uri.has_value()) << c.target;
        if (uri) {
            EXPECT_EQ(uri->toString(), *c.uri) << c.target;
        }
    }
    EXPECT_EQ(normalizeTarget("alice@pbx@other")->user(), "alice@pbx");
}

}  // namespace
}  // namespace ortane
