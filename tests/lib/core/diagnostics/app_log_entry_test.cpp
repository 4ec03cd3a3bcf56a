/*
 * Follows a log line from its timestamp through its JSON and text forms and back in through the
 * reader. sampleFields() supplies one valid entry, and the tests change single fields of it. The
 * reader fixture encodes that entry, parses it and gives it a recent time, so a line starts out
 * acceptable and each case spoils one thing. A bad required field rejects the whole line, while a
 * bad optional field is just left out.
 */
#include "lib/core/diagnostics/app_log_entry.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTimeZone>

#include "lib/core/diagnostics/app_log_entry_reader.h"
#include "lib/core/diagnostics/log_redactor.h"

namespace nembra {
namespace {

// Dereferences the result unchecked, so it is meant for literals that are known to parse. Inputs
// that may fail go through parseIso() directly.
LogTimestamp at(const char* iso) {
    return *LogTimestamp::parseIso(QString::fromLatin1(iso));
}

// The message mixes a non-ASCII letter, quotes, a tab and a backslash, so encoding it exercises
// both what must be escaped and what must not.
AppLogEntryFields sampleFields() {
    AppLogEntryFields fields;
    fields.at = at("2024-05-01T10:20:30.123Z");
    fields.session = "0123456789abcdef";
    fields.sequence = 42;
    fields.level = LogSeverity::warning;
    fields.source = LogSource::sip;
    fields.message = "Caf\u00e9 \"quoted\"\tline\\";
    return fields;
}

// Output has three fraction digits unless there are microseconds to show, then six: "30Z" becomes
// "30.000Z", and .000001 stays whole. A seventh digit is cut and not rounded, so .1234567 gives
// .123456. Other offsets are converted to UTC.
TEST(LogTimestampTest, IsoFormsKeepMicrosecondsAndZones) {
    struct Case {
        const char* input;
        const char* utc;
    };
    const Case cases[] = {
        {"2024-05-01T10:20:30.123Z", "2024-05-01T10:20:30.123Z"},
        {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30.000Z"},
        {"2024-05-01T10:20:30.123456Z", "2024-05-01T10:20:30.123456Z"},
        {"2024-05-01T10:20:30.000001Z", "2024-05-01T10:20:30.000001Z"},
        {"2024-05-01T10:20:30.1234567Z", "2024-05-01T10:20:30.123456Z"},
        {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00.000Z"},
        {"2024-05-01T12:00:00.5+02:00", "2024-05-01T10:00:00.500Z"},
    };
    for (const auto& c : cases) {
        const auto parsed = LogTimestamp::parseIso(QString::fromLatin1(c.input));
        ASSERT_TRUE(parsed.has_value()) << c.input;
        EXPECT_EQ(parsed->toIsoUtc(), c.utc) << c.input;
    }
    for (const char* bad : {"", "yesterday", "2024-13-01T10:00:00Z", "null", "5"}) {
        EXPECT_FALSE(LogTimestamp::parseIso(QString::fromLatin1(bad)).has_value()) << bad;
    }
    // The hour depends on the machine's time zone, so only the missing Z and the kept fraction are
    // checked.
    const auto local = at("2024-05-01T10:20:30.123456Z").toIsoLocal();
    EXPECT_FALSE(local.endsWith('Z'));
    EXPECT_TRUE(local.endsWith(".123456"));
}

// The text is compared byte for byte. The accented letter stays as two UTF-8 bytes, while quotes,
// the tab and the backslash are escaped.
TEST(AppLogEntryTest, EncodedTextHasFixedKeyOrderAndOnlyRequiredEscapes) {
    const AppLogEntry plain(sampleFields());
    const QByteArray expected =
        "{\"at\":\"2024-05-01T10:20:30.123Z\",\"session\":\"0123456789abcdef\",\"sequence\":42,"
        "\"level\":\"warning\",\"source\":\"sip\",\"message\":\"Caf\xc3\xa9 "
        "\\\"quoted\\\"\\tline\\\\\"}";
    EXPECT_EQ(plain.encoded(), expected);
    // The extra byte is the line feed that follows an entry in the timeline file, so sizes can be
    // added up against a file limit.
    EXPECT_EQ(plain.byteLength(), expected.size() + 1);

    auto fields = sampleFields();
    fields.message = QString("a") + QChar(0x01);
    fields.operation = "op.name";
    fields.correlation = "ref_abcdefghijkl";
    fields.stack = "#0 main";
    fields.retained = true;
    const AppLogEntry full(fields);
    EXPECT_TRUE(full.encoded().endsWith(
        "\"message\":\"a\\u0001\",\"operation\":\"op.name\",\"correlation\":\"ref_abcdefghijkl\","
        "\"stack\":\"#0 main\",\"retained\":true}"));

    // The encoded text is valid JSON with the same content as toJson.
    EXPECT_EQ(QJsonDocument::fromJson(full.encoded()).object(), full.toJson());
}

TEST(AppLogEntryTest, TextIsTheHumanOneLineForm) {
    auto fields = sampleFields();
    fields.message = "Registered";
    // Taken from the timestamp itself, so the expected text is right in any time zone.
    const QString time = fields.at.toIsoLocal();
    EXPECT_EQ(AppLogEntry(fields).text(), time + " WARNING [sip] Registered");

    fields.operation = "ua.register";
    fields.correlation = "ref_aaaabbbbcccc";
    fields.stack = "#0 frame";
    // Operation and correlation go between the source and the message, and the stack starts on a
    // line of its own.
    EXPECT_EQ(AppLogEntry(fields).text(),
              time + " WARNING [sip] ua.register #ref_aaaabbbbcccc Registered\n#0 frame");
}

class AppLogEntryReaderTest : public ::testing::Test {
protected:
    LogRedactor redactor{"00112233aabbccdd"};
    LogTimestamp now = at("2026-03-02T09:30:00.000Z");

    // A line as the log writes it, one second before now.
    QJsonObject validLine() const {
        auto line = QJsonDocument::fromJson(AppLogEntry(sampleFields()).encoded()).object();
        // The sample's own date is in 2024, almost two years before this now, and would be refused
        // as too old.
        line["at"] = now.plusMicros(-LogTimestamp::kMicrosPerSecond).toIsoUtc();
        return line;
    }
    // Takes any JSON value and not just an object, so a bare text can be tried as well.
    std::optional<AppLogEntry> read(const QJsonValue& value) const {
        return readAppLogEntry(value, now, redactor);
    }
};

// Each case replaces one key of a valid line. Exactly seven days old still loads and eight does
// not; four minutes ahead is accepted as clock drift and ten is not. The numeric session has the
// right 16 digits, so it is the type that rejects it.
TEST_F(AppLogEntryReaderTest, RejectsLinesThatAreNotValidRecentEntries) {
    const qint64 minute = 60 * LogTimestamp::kMicrosPerSecond;
    const auto atOffset = [&](qint64 micros) {
        return QJsonValue(now.plusMicros(micros).toIsoUtc());
    };
    struct Case {
        const char* what;
        QString key;
        QJsonValue value;
        bool loaded;
    };
    const Case cases[] = {
        {"as written", "sequence", 42, true},
        {"seven days old", "at", atOffset(-7 * LogTimestamp::kMicrosPerDay), true},
        {"eight days old", "at", atOffset(-8 * LogTimestamp::kMicrosPerDay), false},
        {"four minutes ahead", "at", atOffset(4 * minute), true},
        {"ten minutes ahead", "at", atOffset(10 * minute), false},
        {"unparsable time", "at", "soon", false},
        {"unknown level", "level", "fatal", false},
        {"unknown source", "source", "kernel", false},
        {"message not text", "message", 5, false},
        {"fractional sequence", "sequence", 1.5, false},
        {"sequence as text", "sequence", "7", false},
        {"upper-case session", "session", "0123456789ABCDEF", false},
        {"short session", "session", "0123", false},
        {"session not text", "session", 1234567890123456LL, false},
    };
    for (const auto& c : cases) {
        auto line = validLine();
        line[c.key] = c.value;
        EXPECT_EQ(read(line).has_value(), c.loaded) << c.what;
    }
    EXPECT_FALSE(read(QJsonValue("text")).has_value());
}

TEST_F(AppLogEntryReaderTest, RebuildsOptionalFieldsAndCleansTextsAgain) {
    // The secret is known to the redactor before the line is read, as it would be if it had been
    // registered after the line was first written.
    redactor.registerSecrets({"hunter2secret"});
    auto line = validLine();
    line["message"] = "token hunter2secret";
    line["operation"] = QString(300, 'o');
    line["stack"] = "at hunter2secret()";
    line["correlation"] = "ref_abcdefghijkp";
    line["retained"] = true;
    auto entry = read(line);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->message(), "token [redacted]");
    // An overlong operation is shortened and does not reject the line: 300 characters come back as
    // 121.
    EXPECT_EQ(entry->operation()->size(), 121);
    EXPECT_EQ(*entry->stack(), "at [redacted]()");
    EXPECT_EQ(*entry->correlation(), "ref_abcdefghijkp");
    EXPECT_TRUE(entry->retained());
    EXPECT_EQ(entry->sequence(), 42);
    EXPECT_EQ(entry->session(), "0123456789abcdef");

    struct Case {
        QJsonValue correlation;
        bool kept;
    };
    // Two forms are accepted: 12 lower-case hex digits, or "ref_" and 12 letters of which p is
    // allowed and q is not. A number with 12 digits is taken as its text. In the other cases the
    // entry loads without a correlation.
    const Case correlations[] = {
        {"0123456789ab", true},  {"ref_abcdefghijkq", false},        {"REF_abcdefghijkl", false},
        {"0123456789AB", false}, {QJsonValue(123456789012LL), true}, {"ref_abc", false},
    };
    for (const auto& c : correlations) {
        line["correlation"] = c.correlation;
        const auto read_back = read(line);
        ASSERT_TRUE(read_back.has_value());
        EXPECT_EQ(read_back->correlation().has_value(), c.kept)
            << qPrintable(c.correlation.toVariant().toString());
    }

    // The text "true" does not count as true, and a numeric stack is treated as absent. Neither
    // costs the entry.
    line["retained"] = "true";
    line.remove("operation");
    line["stack"] = 5;
    const auto plain = read(line);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->retained());
    EXPECT_FALSE(plain->operation().has_value());
    EXPECT_FALSE(plain->stack().has_value());
}

}  // namespace
}  // namespace nembra
