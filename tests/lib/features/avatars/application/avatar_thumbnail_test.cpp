/*
 * Checks how a photo is shrunk to a thumbnail of at most 256 pixels a side, and which input is
 * turned away. Size arithmetic is tested on its own, then whole images are made, converted and
 * measured again. The refusal test also reads the log, which tells input rejected up front from
 * input that failed in the decoder.
 */
#include "lib/features/avatars/application/avatar_thumbnail.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/avatars/domain/avatar_exception.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/test_png.h"

namespace nembra {
namespace {

// Asks the reader for the size without decoding the picture. Naming the format makes other formats
// give an invalid size.
QSize sizeOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "png").size();
}

class AvatarThumbnailTest : public ::testing::Test {
protected:
    AvatarThumbnailTest() { testing::ensureCoreApplication(); }

    QString failureOf(const QByteArray& bytes) {
        try {
            avatarThumbnail(bytes, log);
        } catch (const AvatarException& failure) {
            return failure.message();
        }
        return QStringLiteral("no failure");
    }

    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
};

TEST_F(AvatarThumbnailTest, WorkedSizes) {
    // The longer side becomes 256 and the other is rounded: 300x299 gives 299*256/300 = 255.1, so
    // 255, and 512x3 gives 1.5, so 2. A side never falls below 1, as with 10000x1, and small
    // pictures are not enlarged.
    const struct {
        QSize source;
        QSize expected;
    } cases[] = {{{1000, 500}, {256, 128}}, {{640, 480}, {256, 192}}, {{300, 299}, {256, 255}},
                 {{512, 3}, {256, 2}},      {{10000, 1}, {256, 1}},   {{1, 10000}, {1, 256}},
                 {{100, 50}, {100, 50}},    {{256, 256}, {256, 256}}};
    for (const auto& c : cases) {
        EXPECT_EQ(avatarThumbnailSize(c.source), c.expected)
            << c.source.width() << "x" << c.source.height();
    }
}

TEST_F(AvatarThumbnailTest, DecodesToTheTargetAndReencodes) {
    const QByteArray small = testing::testPng(100, 50);
    const QByteArray thumbnail = avatarThumbnail(small, log);
    EXPECT_EQ(sizeOf(thumbnail), QSize(100, 50));
    EXPECT_TRUE(thumbnail.startsWith("\x89PNG"));
    EXPECT_EQ(sizeOf(avatarThumbnail(testing::testPng(1, 10000), log)), QSize(1, 256));
    // 4096*4096 is exactly 16 megapixels (16777216), the largest accepted; one more column is
    // refused in the next test.
    EXPECT_EQ(sizeOf(avatarThumbnail(testing::testPng(4096, 4096), log)), QSize(256, 256));
}

TEST_F(AvatarThumbnailTest, RefusesBeforeDecoding) {
    QByteArray jpeg(1000, '\0');
    jpeg.replace(0, 3, "\xFF\xD8\xFF");
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // 8 + 15 = 23 bytes are too few to be tried; the 24 bytes further down do reach the decoder.
    EXPECT_EQ(failureOf(signature + QByteArray(15, 'x')),
              "Choose a valid PNG photo smaller than 5 MB.");
    EXPECT_EQ(failureOf(jpeg), "Choose a valid PNG photo smaller than 5 MB.");
    // 8 + 5242880 - 7 is 5242881, one byte above 5 MB.
    EXPECT_EQ(failureOf(signature + QByteArray(5 * 1024 * 1024 - 7, 'x')),
              "Choose a valid PNG photo smaller than 5 MB.");
    EXPECT_EQ(failureOf(testing::testPng(4097, 4096)),
              "Choose a photo with no more than 16 megapixels.");
    // Refusals made before decoding leave no log entry; the decoder failure below adds the single
    // one.
    EXPECT_TRUE(log.entries().isEmpty());
    EXPECT_EQ(failureOf(signature + QByteArray(16, 'x')),
              "This PNG photo could not be opened. Choose another image.");
    EXPECT_EQ(log.entries().size(), 1);
}

}  // namespace
}  // namespace nembra
