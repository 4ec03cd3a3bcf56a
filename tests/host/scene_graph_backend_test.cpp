/*
 * Checks how openGlIsSoftwareOnly decides, from the device files it finds in a folder and from two
 * environment variables. Each test builds its own folder of empty files, so the result does not
 * depend on the graphics hardware of the machine.
 */
#include "host/scene_graph_backend.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace nembra::host {
namespace {

// A device folder holding `files` (relative paths), with the software switches unset.
class SceneGraphBackend : public ::testing::Test {
protected:
    void SetUp() override {
        qunsetenv("LIBGL_ALWAYS_SOFTWARE");
        qunsetenv("GALLIUM_DRIVER");
    }
    // The variables belong to the whole process, so they are cleared afterwards too, or a failed
    // case could leak into later tests.
    void TearDown() override { SetUp(); }

    // Only the names matter: the files stay empty. Calls within one test add to the same folder.
    // QFile does not create parent folders, so mkpath has to come first.
    QString devices(std::initializer_list<const char*> files) {
        for (const char* file : files) {
            const QString path = dir.filePath(QString::fromUtf8(file));
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        }
        return dir.path();
    }

    QTemporaryDir dir;
};

TEST_F(SceneGraphBackend, SoftwareOnlyWithoutAGpuDevice) {
    EXPECT_TRUE(openGlIsSoftwareOnly(devices({})));
    EXPECT_TRUE(openGlIsSoftwareOnly(devices({"dri/card0"})));  // display only, no renderer
}

TEST_F(SceneGraphBackend, AGpuRenderNodeOrNvidiaDeviceKeepsOpenGl) {
    // A second folder is needed because the first now holds a render node, which would already
    // give false without the Nvidia file.
    QTemporaryDir other;
    EXPECT_FALSE(openGlIsSoftwareOnly(devices({"dri/card0", "dri/renderD128"})));
    QFile nvidia(other.filePath(QStringLiteral("nvidiactl")));
    ASSERT_TRUE(nvidia.open(QIODevice::WriteOnly));
    EXPECT_FALSE(openGlIsSoftwareOnly(other.path()));
}

TEST_F(SceneGraphBackend, SoftwareAskedForOutrightDespiteAGpu) {
    const QString gpu = devices({"dri/renderD128"});
    struct Case {
        const char* name;
        const char* value;
        bool software;
    };
    const Case cases[] = {
        {"LIBGL_ALWAYS_SOFTWARE", "1", true},  {"LIBGL_ALWAYS_SOFTWARE", "true", true},
        {"LIBGL_ALWAYS_SOFTWARE", "0", false}, {"GALLIUM_DRIVER", "llvmpipe", true},
        {"GALLIUM_DRIVER", "softpipe", true},  {"GALLIUM_DRIVER", "radeonsi", false},
    };
    for (const auto& c : cases) {
        qputenv(c.name, c.value);
        EXPECT_EQ(openGlIsSoftwareOnly(gpu), c.software) << c.name << "=" << c.value;
        // Each variable is judged alone: without this, the GALLIUM_DRIVER cases would run with
        // LIBGL_ALWAYS_SOFTWARE still at "0".
        qunsetenv(c.name);
    }
}

}  // namespace
}  // namespace nembra::host
