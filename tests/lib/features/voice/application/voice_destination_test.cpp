/*
 * Runs a table of typed destinations through normalizeDestination and compares each result with
 * exact text, covering national and international numbers, extensions, short codes, addresses and
 * plain names.
 */
#include "lib/features/voice/application/voice_destination.h"

#include <gtest/gtest.h>

#include "support/qt_test_application.h"

namespace nembra {
namespace {

TEST(NormalizeDestination, TurnsWhatTheUserTypedIntoADialableNumber) {
    // Ten digits gain +1, while "1 555 123 4567" gains only the plus. Seven digits get no prefix,
    // so "555-1234 x 12" gives 5551234;ext=12.
    const struct {
        const char16_t* typed;
        const char16_t* expected;
    } cases[] = {
        {u"(555) 123-4567", u"+15551234567"},
        {u" 555.123.4567 ", u"+15551234567"},
        {u"1 555 123 4567", u"+15551234567"},
        {u"+44 20 7946 0958", u"+442079460958"},
        {u"  +1-555-123-4567", u"+15551234567"},
        {u"555-1234 x 12", u"5551234;ext=12"},
        {u"555 123 4567 ext12", u"+15551234567;ext=12"},
        {u"101", u"101"},
        {u"21234", u"21234"},
        {u" *97 ", u"*97"},
        {u"bob@acme.example ", u"bob@acme.example"},
        {u"  sales  ", u"sales"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeDestination(QString::fromUtf16(c.typed)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.typed).toStdString();
    }
}

}  // namespace
}  // namespace nembra
