#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

namespace {

// The host's windows need a GUI application made before any test runs; one serves the whole
// suite. Without a display the windows draw offscreen.
class GuiApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        }
        static int argc = 1;
        static char name[] = "host_tests";
        static char* argv[] = {name, nullptr};
        // Never destroyed: it must outlive every static that Qt tears down at exit.
        new QApplication(argc, argv);
    }
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

}  // namespace
