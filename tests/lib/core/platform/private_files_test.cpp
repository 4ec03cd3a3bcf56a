#include "lib/core/platform/private_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

namespace nembra {
namespace {

// The shared temporary folder changes under a listing all the time: other programs' files come
// and go between reading an entry's name and looking at it.
TEST(PrivateFilesTest, AListingIsNotSpoiledByEntriesThatGoWhileItRuns) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::atomic<bool> done = false;
    std::thread churn([&] {
        for (int round = 0; !done; ++round) {
            const QString path = QDir(folder.path()).filePath(QString::number(round % 64));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.close();
            }
            QFile::remove(path);
        }
    });
    int failures = 0;
    for (int listing = 0; listing < 2000; ++listing) {
        try {
            (void)listFolder(folder.path());
        } catch (const std::exception&) {
            ++failures;
        }
    }
    done = true;
    churn.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace nembra
