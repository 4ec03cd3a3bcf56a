/*
 * Opens a file through a fake desktop portal on a private D-Bus daemon and checks what the picker
 * asks for and what it hands back. The picker passes a filter to the chooser, the portal replies
 * with a prepared answer, and the chosen file is then read as a stream of chunks.
 */
#include "lib/features/avatars/presentation/portal_photo_file_picker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "lib/core/portal/portal_file_chooser.h"
#include "support/fake_file_chooser_portal.h"
#include "support/private_dbus_daemon.h"
#include "support/run_task.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeFileChooserPortal;

const PhotoFileFilter kPngPhoto{.label = "PNG photo",
                                .typeIdentifiers = {"public.png"},
                                .extensions = {"png"},
                                .confirmText = "Choose photo"};

class PortalPhotoFilePickerTest : public ::testing::Test {
protected:
    PortalPhotoFilePickerTest() { testing::ensureGuiApplication(); }
    // Stops the test before its body if the bus, the portal name or the folder is not there, as
    // later calls would fail less clearly.
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(portal.registered());
        ASSERT_TRUE(folder.isValid());
    }

    testing::PrivateDbusDaemon bus;
    // The process id in the service name keeps test processes running side by side apart.
    FakeFileChooserPortal portal{bus.connect("photo-portal"),
                                 QStringLiteral("org.nembra.test.PhotoPortal.p%1").arg(::getpid())};
    PortalFileChooser chooser{bus.connect("photo-chooser"), portal.service()};
    PortalPhotoFilePicker picker{chooser};
    QTemporaryDir folder;
};

TEST_F(PortalPhotoFilePickerTest, OffersPngOnlyAndReadsTheChosenFileInChunks) {
    // 251 does not divide the chunk size, so chunks start at different values (0, then 25) and a
    // swapped or repeated chunk would show.
    QByteArray bytes(150 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i % 251);
    }
    const QString path = folder.filePath("portrait.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out buffered bytes, so the picker sees the full length.
    file.close();
    portal.answer = FakeFileChooserPortal::Answer{.uris = {QUrl::fromLocalFile(path).toString()}};

    std::optional<PickedPhotoFile> picked = testing::runTask(picker.pickFile(kPngPhoto));
    ASSERT_TRUE(picked);
    // The portal gets the extension as a glob (kind 0) and the MIME type (kind 1).
    EXPECT_EQ(portal.calls.at(0).filters, QStringList{"PNG photo|0:*.png,1:image/png"});
    EXPECT_EQ(portal.calls.at(0).acceptLabel, "Choose photo");
    EXPECT_EQ(picked->path, path);
    EXPECT_EQ(picked->length, bytes.size());
    QByteArray read;
    QList<qsizetype> sizes;
    while (std::optional<QByteArray> chunk = testing::runTask(picked->stream->nextChunk())) {
        sizes.append(chunk->size());
        read += *chunk;
    }
    // 150 * 1024 = 153600 bytes: two chunks of 65536 leave 22528.
    EXPECT_EQ(sizes, (QList<qsizetype>{65536, 65536, 22528}));
    EXPECT_EQ(read, bytes);
}

TEST_F(PortalPhotoFilePickerTest, ACancelledDialogPicksNothingAndAFolderFails) {
    // Response 1 means the user cancelled, which gives an empty result; an accepted URI that names
    // a folder throws instead.
    portal.answer = FakeFileChooserPortal::Answer{.response = 1};
    EXPECT_FALSE(testing::runTask(picker.pickFile(kPngPhoto)));
    portal.answer =
        FakeFileChooserPortal::Answer{.uris = {QUrl::fromLocalFile(folder.path()).toString()}};
    EXPECT_THROW(testing::runTask(picker.pickFile(kPngPhoto)), std::runtime_error);
}

}  // namespace
}  // namespace nembra
