#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace nembra::testing {

// A tmpfs of `kilobytes` mounted over a fresh temporary folder, for running out of disk space
// for real. Mounting needs root; where it is refused, mounted() is false and the test skips.
class SmallFilesystem {
public:
    explicit SmallFilesystem(int kilobytes) {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        mounted_ =
            folder_.isValid() && ::mount("tmpfs", QFile::encodeName(folder_.path()).constData(),
                                         "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFilesystem() {
        if (mounted_) {
            ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
        }
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return folder_.path(); }

    // Takes every byte that is left with a ballast file.
    void fill() {
        QFile ballast(ballastPath());
        if (!ballast.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            return;
        }
        for (qint64 chunk = 64 * 1024; chunk > 0; chunk /= 2) {
            const QByteArray bytes(chunk, 'b');
            while (ballast.write(bytes) == chunk) {
            }
        }
    }
    // Gives the space back.
    void makeRoom() { QFile::remove(ballastPath()); }

private:
    QString ballastPath() const { return QDir(folder_.path()).filePath(".ballast"); }

    QTemporaryDir folder_;
    bool mounted_ = false;
};

}  // namespace nembra::testing
