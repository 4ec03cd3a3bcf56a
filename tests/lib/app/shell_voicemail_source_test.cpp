#include "lib/app/shell_session_sources.h"

#include <gtest/gtest.h>

#include "lib/features/session/application/session_controller_fixture.h"

namespace nembra::testing {
namespace {

class ShellVoicemailSourceTest : public SessionControllerTest {
protected:
    std::unique_ptr<ShellVoicemailSource> makeSource() {
        return std::make_unique<ShellVoicemailSource>(
            controller, [](const QString&, const QString&, const QString&) {}, log,
            [this](const QString& text) { shown.push_back(text); });
    }

    std::vector<QString> shown;
};

// The source goes with the signed-in window at sign-out; a voicemail change still on its way
// to a slow account service that fails afterwards reports nothing through the source.
TEST_F(ShellVoicemailSourceTest, AChangeThatFailsAfterTheSourceIsGoneReportsNothing) {
    startSignedIn();
    const struct {
        QString call;
        std::function<QCoro::Task<>(ShellVoicemailSource&)> change;
    } changes[] = {
        {QStringLiteral("repository.updateVoicemailFolder"),
         [](ShellVoicemailSource& source) { return source.updateFolder("vm-1", "deleted"); }},
        {QStringLiteral("repository.deleteVoicemail"),
         [](ShellVoicemailSource& source) { return source.deleteForever("vm-1"); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.call.toStdString());
        script.hold(change.call);
        script.failing.insert(change.call);
        auto source = makeSource();
        auto running = change.change(*source);
        settle();
        ASSERT_EQ(script.count(change.call), 1);
        source.reset();
        script.release(change.call);
        settle();
        EXPECT_TRUE(shown.empty());
        script.calls.clear();
    }

    // While the source lives, the failure is shown.
    auto source = makeSource();
    auto running = source->deleteForever("vm-2");
    settle();
    ASSERT_EQ(shown.size(), 1u);
}

}  // namespace
}  // namespace nembra::testing
