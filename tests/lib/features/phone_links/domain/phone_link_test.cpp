/*
 * Pins down which phone links PhoneLink::parse accepts and what it makes of them. Two tables drive
 * it: one gives the cleaned number and the optional context for each accepted link, the other the
 * exact message of the PhoneLinkFormatError for each refused one. A last test fixes the
 * fingerprint built from number and context.
 */
#include "lib/features/phone_links/domain/phone_link.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

// The strings are read as UTF-8. An empty context is turned into std::nullopt before comparing, so
// a row cannot expect a context that is present but empty.
struct Accepted {
    const char* link;
    const char* number;
    const char* context;  // empty: none
};

class PhoneLinkAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(PhoneLinkAccepts, YieldsTheDigitsAndContext) {
    const PhoneLink link = PhoneLink::parse(QString::fromUtf8(GetParam().link));
    EXPECT_EQ(link.number, QString::fromUtf8(GetParam().number));
    const QString context = QString::fromUtf8(GetParam().context);
    EXPECT_EQ(link.context, context.isEmpty() ? std::nullopt : std::optional(context));
}

// Visual separators vanish, whether typed or escaped: "+1(415)555.01-00" becomes "+14155550100",
// and the escaped no-break spaces go too. Scheme and parameter names match in either case, and the
// context is lowered: "Site-4" gives "site-4". The last row has 32 digits, the longest number
// accepted; the table below refuses 33.
INSTANTIATE_TEST_SUITE_P(
    Links, PhoneLinkAccepts,
    ::testing::Values(
        Accepted{"tel:+14155550100", "+14155550100", ""},
        Accepted{"TEL:+1(415)555.01-00", "+14155550100", ""},
        Accepted{"tel:+1%20415%20555%200100", "+14155550100", ""},
        Accepted{"tel:1%C2%A0415%E2%80%AF5550", "14155550", ""},
        Accepted{"callto:4155550100", "4155550100", ""},
        Accepted{"callto://4155550100", "4155550100", ""},
        Accepted{"tel:1234;phone-context=Site-4", "1234", "site-4"},
        Accepted{"tel:1234;PHONE-CONTEXT=pbx.example.com", "1234", "pbx.example.com"},
        Accepted{"tel:+4930123?handleType=phoneNumber&contactIdentifier=A%2BB+c", "+4930123", ""},
        Accepted{"tel:12345678901234567890123456789012", "12345678901234567890123456789012", ""}));

// The link is a QString because some rows are assembled from a control character or a long run of
// digits.
struct Refused {
    QString link;
    const char* message;
};

class PhoneLinkRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(PhoneLinkRefuses, WithItsMessage) {
    try {
        PhoneLink::parse(GetParam().link);
        // Reached only if parse did not throw. An exception of another type is not caught here,
        // and GoogleTest reports it as a failure.
        FAIL() << "accepted " << GetParam().link.toStdString();
    } catch (const PhoneLinkFormatError& refused) {
        EXPECT_EQ(refused.message(), QString::fromUtf8(GetParam().message));
    }
}

const char* kInvalid = "Invalid phone link.";
const char* kScheme = "Only tel: and numeric callto: links are supported.";
const char* kNoNumber = "The link must contain a phone number.";
const char* kQuery = "Unsupported phone-link query.";
const char* kEncoding = "Invalid phone-link encoding.";

// The message shows which check speaks first. A raw space is an invalid link although "%20" is
// accepted, because raw characters are checked before decoding. "tel:" plus 2045 digits makes 2049
// characters and fails as invalid, not as a number with too many digits. A context is refused on a
// number with a plus sign, when given twice, or when it contains an underscore. In a query,
// handleType=phoneNumber is required and names must not repeat.
INSTANTIATE_TEST_SUITE_P(
    Links, PhoneLinkRefuses,
    ::testing::Values(
        Refused{"tel:+1 415", kInvalid}, Refused{"tel:+1\t415", kInvalid},
        Refused{QStringLiteral("tel:1") + QChar(0x7F), kInvalid},
        Refused{QStringLiteral("tel:") + QString(2045, QLatin1Char('1')), kInvalid},
        Refused{"sip:1234@example.com", kScheme}, Refused{"tel", kScheme},
        Refused{"tel:1234#x", "Phone-link fragments are not supported."},
        Refused{"tel:12%G4", kEncoding}, Refused{"tel:12%4", kEncoding},
        Refused{"tel:12%FF", kEncoding}, Refused{"tel:", kNoNumber}, Refused{"tel:abc", kNoNumber},
        Refused{"tel:++1", kNoNumber}, Refused{"tel:123456789012345678901234567890123", kNoNumber},
        Refused{"tel:12%0A34", kNoNumber}, Refused{"tel:12;%0A=x", kNoNumber},
        Refused{"tel:1234;phone-context", "Invalid phone-link parameter."},
        Refused{"tel:1234;phone-context=", "Invalid phone-link parameter."},
        Refused{"tel:1234;=x", "Invalid phone-link parameter."},
        Refused{"tel:1234;ext=5",
                "This phone-link parameter is not supported. Use the dialer instead."},
        Refused{"tel:+1234;phone-context=site", "Unsupported phone context."},
        Refused{"tel:1234;phone-context=a;phone-context=b", "Unsupported phone context."},
        Refused{"tel:1234;phone-context=a_b", "Unsupported phone context."},
        Refused{"tel:1234?handleType", kQuery},
        Refused{"tel:1234?handleType=phoneNumber&handleType=phoneNumber", kQuery},
        Refused{"tel:1234?handleType=phoneNumber&other=1", kQuery},
        Refused{"tel:1234?handleType=phoneNumber&contactIdentifier=", kQuery},
        Refused{"tel:1234?handleType=phoneNumber&contactIdentifier=%01", kQuery},
        Refused{"tel:1234?handleType=%ZZ", kEncoding},
        Refused{"tel:1234?contactIdentifier=x", "The contact link must identify a phone number."},
        Refused{"tel:1234?handleType=email", "The contact link must identify a phone number."}));

// The semicolon is there even without a context, so "+12" gives "+12;".
TEST(PhoneLinkFingerprint, JoinsNumberAndContext) {
    EXPECT_EQ(PhoneLink::parse(QStringLiteral("tel:12;phone-context=x")).fingerprint(),
              QStringLiteral("12;x"));
    EXPECT_EQ(PhoneLink::parse(QStringLiteral("tel:+12")).fingerprint(), QStringLiteral("+12;"));
}

}  // namespace
}  // namespace nembra
