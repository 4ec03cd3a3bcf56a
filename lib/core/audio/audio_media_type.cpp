/*
 * Chooses a file extension for audio from its declared media type or, failing that, from its
 * leading bytes. A raw type goes through normalizedAudioMediaType first, because
 * audioFileExtension compares it exactly with a fixed table.
 */
#include "lib/core/audio/audio_media_type.h"

#include <array>
#include <string_view>

namespace nembra {
namespace {

struct KnownType {
    const char* mediaType;
    const char* extension;
};

// Keys must be lower case and without parameters, or a normalized type can't match them.
constexpr std::array kKnownTypes{
    KnownType{"audio/mpeg", "mp3"},  KnownType{"audio/mp3", "mp3"},   KnownType{"audio/wav", "wav"},
    KnownType{"audio/x-wav", "wav"}, KnownType{"audio/wave", "wav"},  KnownType{"audio/mp4", "m4a"},
    KnownType{"audio/x-m4a", "m4a"}, KnownType{"audio/aac", "aac"},   KnownType{"audio/ogg", "ogg"},
    KnownType{"audio/flac", "flac"}, KnownType{"audio/webm", "webm"},
};

// The length test comes first so that short input is never read past its end.
bool startsWith(const QByteArray& bytes, std::string_view signature, qsizetype at = 0) {
    return bytes.size() >= at + static_cast<qsizetype>(signature.size()) &&
           std::string_view(bytes.constData() + at, signature.size()) == signature;
}

QString sniffedExtension(const QByteArray& bytes) {
    const auto byte = [&](qsizetype index) { return static_cast<unsigned char>(bytes[index]); };
    if (startsWith(bytes, "RIFF")) {
        return QStringLiteral("wav");
    }
    if (startsWith(bytes, "ID3")) {
        return QStringLiteral("mp3");
    }
    // A sync is eleven set bits: FF FB passes, FF D8 does not.
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) >= 0xE0) {
        return QStringLiteral("mp3");  // an MPEG frame sync
    }
    if (startsWith(bytes, "OggS")) {
        return QStringLiteral("ogg");
    }
    if (startsWith(bytes, "fLaC")) {
        return QStringLiteral("flac");
    }
    // The marker follows a four-byte box length, hence offset 4.
    if (bytes.size() >= 8 && startsWith(bytes, "ftyp", 4)) {
        return QStringLiteral("m4a");
    }
    if (startsWith(bytes, "\x1A\x45\xDF\xA3")) {
        return QStringLiteral("webm");  // an EBML header
    }
    // Empty or unrecognised bytes end here, so the extension is never empty.
    return QStringLiteral("audio");
}

}  // namespace

std::optional<QString> normalizedAudioMediaType(const std::optional<QString>& mediaType) {
    if (!mediaType) {
        return std::nullopt;
    }
    // "Audio/MPEG; rate=8000" becomes "audio/mpeg"; "; rate=8000" leaves nothing and counts as no
    // type.
    const QString normalized = mediaType->section(u';', 0, 0).trimmed().toLower();
    if (normalized.isEmpty()) {
        return std::nullopt;
    }
    return normalized;
}

QString audioFileExtension(const std::optional<QString>& normalizedType, const QByteArray& bytes) {
    // A listed type wins over the content: "audio/wav" gives "wav" even when the bytes start with
    // "ID3".
    if (normalizedType) {
        for (const KnownType& known : kKnownTypes) {
            if (*normalizedType == QLatin1String(known.mediaType)) {
                return QString::fromLatin1(known.extension);
            }
        }
    }
    return sniffedExtension(bytes);
}

}  // namespace nembra
