/*
 * Checks the helper that reduces a media type to its bare lower-case form and the one that picks a
 * file extension. The extension cases form a table: a declared type, the leading bytes and the
 * extension expected from the two. A declared type found in the table's known names decides alone;
 * an unknown or absent one leaves the choice to the bytes, and when those match nothing the result
 * is "audio".
 */
#include "lib/core/audio/audio_media_type.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

TEST(AudioMediaType, NormalisesToTheTypeWithoutParameters) {
    EXPECT_EQ(normalizedAudioMediaType(QStringLiteral(" Audio/MPEG ; rate=8000")),
              QStringLiteral("audio/mpeg"));
    EXPECT_EQ(normalizedAudioMediaType(QStringLiteral("audio/wav")), QStringLiteral("audio/wav"));
    // With the spaces trimmed, nothing is left before the semicolon, and that counts as no type at
    // all, just like a null or absent string.
    EXPECT_EQ(normalizedAudioMediaType(QStringLiteral("  ;x=1")), std::nullopt);
    EXPECT_EQ(normalizedAudioMediaType(QString()), std::nullopt);
    EXPECT_EQ(normalizedAudioMediaType(std::nullopt), std::nullopt);
}

TEST(AudioMediaType, ChoosesTheExtensionByTypeThenByFirstBytes) {
    const QByteArray riff("RIFF....WAVE", 12);
    struct Case {
        std::optional<QString> type;
        QByteArray bytes;
        const char* extension;
    };
    // Literals holding zero bytes need their explicit length, since QByteArray would otherwise
    // stop at the first zero. "\x20" and "ftyp" are separate literals because a hex escape takes
    // in each hex digit that follows, and f is one. 0xFF 0xDF fails as MPEG audio because a frame
    // starts with eleven set bits and 0xDF begins with 110.
    const Case cases[] = {
        {QStringLiteral("audio/mpeg"), riff, "mp3"},  // the type wins over the bytes
        {QStringLiteral("audio/mp3"), {}, "mp3"},
        {QStringLiteral("audio/wav"), {}, "wav"},
        {QStringLiteral("audio/x-wav"), {}, "wav"},
        {QStringLiteral("audio/wave"), {}, "wav"},
        {QStringLiteral("audio/mp4"), {}, "m4a"},
        {QStringLiteral("audio/x-m4a"), {}, "m4a"},
        {QStringLiteral("audio/aac"), {}, "aac"},
        {QStringLiteral("audio/ogg"), {}, "ogg"},
        {QStringLiteral("audio/flac"), {}, "flac"},
        {QStringLiteral("audio/webm"), {}, "webm"},
        {QStringLiteral("application/octet-stream"), riff, "wav"},
        {std::nullopt, QByteArray("ID3\x04", 4), "mp3"},
        {std::nullopt, QByteArray("\xFF\xFB", 2), "mp3"},
        {std::nullopt, QByteArray("\xFF\xDF", 2), "audio"},
        {std::nullopt, QByteArray("OggS\0", 5), "ogg"},
        {std::nullopt, QByteArray("fLaC", 4), "flac"},
        {std::nullopt,
         QByteArray("\0\0\0\x20"
                    "ftypM4A ",
                    12),
         "m4a"},
        {std::nullopt,
         QByteArray("\0\0\0\x20"
                    "fty",
                    7),
         "audio"},
        {std::nullopt, QByteArray("\x1A\x45\xDF\xA3", 4), "webm"},
        {std::nullopt, QByteArray("\0\0\0", 3), "audio"},
        {std::nullopt, QByteArray("RIF", 3), "audio"},
        {QStringLiteral("video/unknown"), {}, "audio"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.type.value_or(QStringLiteral("(none)")).toStdString() + " " +
                     item.bytes.toHex().toStdString());
        EXPECT_EQ(audioFileExtension(item.type, item.bytes), QLatin1String(item.extension));
    }
}

}  // namespace
}  // namespace nembra
