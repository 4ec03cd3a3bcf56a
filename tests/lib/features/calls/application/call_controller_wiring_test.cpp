/*
 * Runs the call controller over a real caller identity resolver instead of a fake source, to check
 * that a directory change travels from the resolver through the adapter to the session and the
 * notification. It also checks that disposing of the controller removes its listener.
 */
#include "call_controller_fixture.h"
#include "lib/features/calls/application/caller_identity_resolver_adapter.h"
#include "lib/features/contacts/application/caller_identity_resolver.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "support/fake_cloud_contacts_gateway.h"

namespace nembra::testing {
namespace {

// The call controller over the session's own caller identity resolver.
class CallControllerResolverTest : public CallControllerTest {
protected:
    // The adapter is already built when the constructor body runs, and the source must be set
    // before the first use of controller().
    CallControllerResolverTest() { identitySource = &adapter; }
    // The controller goes before the resolver it listens to.
    ~CallControllerResolverTest() override { controller_.reset(); }

    // Declaration order matters: each member refers to the one before it, so it is built later and
    // destroyed earlier.
    CloudContactsController cloud{std::make_unique<FakeCloudContactsGateway>(), time, log};
    CallerIdentityResolver resolver{cloud, time, log};
    CallerIdentityResolverAdapter adapter{resolver};
};

TEST_F(CallControllerResolverTest, TheCompanyDirectoryNamesTheCallerAndRenamesTheAlert) {
    controller();
    publish(ringingIn(QStringLiteral("c1"), QStringLiteral("201"), QString()));
    // With no name known, the number fills both places.
    EXPECT_EQ(notifications->startingWith(QStringLiteral("show")),
              QStringList({QStringLiteral("show c1 201 201")}));
    // No new voice state is published, so the rename can come from the resolver's change alone.
    resolver.setLocalContacts({Contact({.id = QStringLiteral("u1"),
                                        .name = QStringLiteral("Grace Hopper"),
                                        .extension = QStringLiteral("201")})});
    EXPECT_EQ(notifications->startingWith(QStringLiteral("update")),
              QStringList({QStringLiteral("update c1 Grace Hopper 201")}));
    const CallSession shown = *controller().session();
    EXPECT_EQ(shown.name(), QStringLiteral("Grace Hopper"));
    EXPECT_EQ(shown.contactSource(), QStringLiteral("Company directory"));
    controller().dispose();
    EXPECT_FALSE(resolver.hasListeners());
}

}  // namespace
}  // namespace nembra::testing
