/*
 * Checks how a SessionController starts, signs in and out, and runs the operations that screens
 * ask for. runTask() drives a coroutine to its end and passes on its exception, while
 * script.failing makes a named call throw and script.hold() parks it until release(), which opens
 * a window for overlapping work. Signing out is the centre of many cases: it has a fixed order of
 * steps, it goes on past a failing step, overlapping callers share it, and it cuts off work that
 * was queued or still loading. Expected results are read from the controller's state and from the
 * calls the fakes recorded.
 */
#include "lib/features/session/application/session_controller.h"

#include "lib/features/account/domain/kazoo_api_exception.h"
#include "session_controller_fixture.h"

namespace nembra::testing {
namespace {

// Appearance, audio devices and the remembered login belong to the installation rather than to a
// session, so they are loaded even though nobody is signed in. The queue must stay unstarted.
TEST_F(SessionControllerTest, StartWithoutASavedSessionIsSignedOut) {
    repository.appearance = AppAppearance::dark;
    repository.audioDevices = AudioDevicePreferences(
        {.speakerId = QStringLiteral("spk"), .microphoneId = QStringLiteral("mic")});
    repository.remembered =
        RememberedLoginIdentity({QStringLiteral("ada"), QStringLiteral("acme")});
    runTask(controller.initialize());
    EXPECT_EQ(controller.status(), SessionStatus::signedOut);
    EXPECT_EQ(controller.appearance(), AppAppearance::dark);
    EXPECT_EQ(controller.speakerId(), QStringLiteral("spk"));
    EXPECT_EQ(controller.microphoneId(), QStringLiteral("mic"));
    EXPECT_TRUE(controller.rememberedLogin());
    EXPECT_EQ(script.count("queue.start"), 0);
}

TEST_F(SessionControllerTest, ARestoredSessionStartsItsServicesAndConfiguresTheVoiceService) {
    startSignedIn();
    EXPECT_EQ(controller.status(), SessionStatus::signedIn);
    EXPECT_EQ(script.count("queue.start"), 1);
    EXPECT_EQ(script.count("cloudContacts.setSession"), 1);
    EXPECT_EQ(script.count("repository.synchronize"), 1);
    // Stops the test here if no credentials arrived, because the next lines dereference them.
    ASSERT_TRUE(voice.lastCredentials);
    EXPECT_EQ(voice.lastCredentials->username(), QStringLiteral("sipuser"));
    EXPECT_EQ(voice.lastCredentials->realm(), QStringLiteral("pbx.example.test"));
    EXPECT_EQ(voice.lastCredentials->displayName(), QStringLiteral("Ada Lovelace"));
    EXPECT_TRUE(time.activeTimerCount() > 0);  // the next synchronisation
    // The account's names are secrets from now on.
    EXPECT_FALSE(redactor.clean(QStringLiteral("user acme")).contains(QStringLiteral("acme")));
}

// An exception from loading the preferences is not swallowed; it leaves through the task of
// initialize().
TEST_F(SessionControllerTest, AFailedLoadFailsTheStart) {
    script.failing.insert("repository.loadAppearance");
    EXPECT_THROW(runTask(controller.initialize()), std::runtime_error);
}

TEST_F(SessionControllerTest, SignInRegistersThePasswordAndRemembersOnlyWhenAsked) {
    // An older remembered login is put in place first, so the test can show that signing in with
    // false removes it instead of leaving it there.
    repository.remembered = RememberedLoginIdentity({QStringLiteral("old"), QStringLiteral("x")});
    runTask(controller.initialize());
    runTask(
        controller.signIn(LoginCredentials({QStringLiteral(" ada "), QStringLiteral("s3cret-pass"),
                                            QStringLiteral(" acme ")}),
                          false));
    settle();
    EXPECT_EQ(controller.status(), SessionStatus::signedIn);
    EXPECT_FALSE(controller.rememberedLogin());
    EXPECT_FALSE(redactor.clean(QStringLiteral("pw s3cret-pass")).contains("s3cret-pass"));
    EXPECT_FALSE(redactor.clean(QStringLiteral("sip pw")).contains(QStringLiteral(" pw")));
}

// The caller gets the repository's exception, and the status must not stay at signingIn, since no
// other step would move it on.
TEST_F(SessionControllerTest, AFailedSignInReturnsToSignedOutWithTheFailure) {
    runTask(controller.initialize());
    script.failing.insert("repository.signIn");
    EXPECT_THROW(
        runTask(controller.signIn(
            LoginCredentials({QStringLiteral("ada"), QStringLiteral("x"), QStringLiteral("acme")}),
            true)),
        std::runtime_error);
    EXPECT_EQ(controller.status(), SessionStatus::signedOut);
}

TEST_F(SessionControllerTest, ACancelledSignInIsSignedOutAtOnceAndItsLateAnswerIsDropped) {
    runTask(controller.initialize());
    script.hold("repository.signIn");
    auto signingIn = controller.signIn(
        LoginCredentials({QStringLiteral("ada"), QStringLiteral("x"), QStringLiteral("acme")}),
        false);
    // Lets the sign-in run up to the held repository call, so that the cancellation meets a
    // request already under way.
    settle();
    ASSERT_EQ(controller.status(), SessionStatus::signingIn);
    controller.cancelSignIn();
    // Read without settling: the cancellation takes effect inside cancelSignIn() and does not wait
    // for the repository.
    EXPECT_EQ(controller.status(), SessionStatus::signedOut);
    EXPECT_EQ(script.count("repository.invalidateAuthentication"), 1);

    // The server answers after all: the session is not taken, and what the sign-in saved goes.
    script.release("repository.signIn");
    // The repository call itself succeeds, yet the waiting caller gets SignInCancelled, so a late
    // answer cannot be mistaken for a sign-in.
    EXPECT_THROW(runTask(std::move(signingIn)), SignInCancelled);
    EXPECT_EQ(controller.status(), SessionStatus::signedOut);
    EXPECT_FALSE(controller.session());
    EXPECT_EQ(script.count("repository.signOut"), 1);
}

TEST_F(SessionControllerTest, SignOutRunsItsStepsInOrder) {
    startSignedIn();
    const std::size_t from = script.calls.size();
    runTask(controller.signOut());
    // Compares the complete list, so a step that is added, dropped or moved fails the test.
    // Contacts, queue and three-way session end before the authentication is invalidated, and the
    // repository's own sign-out comes last.
    EXPECT_EQ(callsSince(from),
              (std::vector<QString>{"cloudContacts.clearSession", "avatars.clearSession",
                                    "callerIdentity.clearLocalContacts", "queue.stop",
                                    "threeWay.stopSession", "repository.invalidateAuthentication",
                                    "supervisor.stop", "voice.disconnect", "repository.signOut"}));
    EXPECT_EQ(controller.status(), SessionStatus::signedOut);
    EXPECT_FALSE(controller.session());
    // A synchronisation still scheduled here would later run without a session.
    EXPECT_FALSE(controller.syncScheduled());
}

TEST_F(SessionControllerTest, AFailureAtAnyStepStillSignsOutAndReachesTheCaller) {
    // Each round breaks one step and signs in again, because the round before ended signed out.
    for (const char* step : {"cloudContacts.clearSession", "queue.stop", "threeWay.stopSession",
                             "repository.invalidateAuthentication", "supervisor.stop",
                             "voice.disconnect", "repository.signOut"}) {
        SCOPED_TRACE(step);
        // Must come before the sign-in, or the step broken in the last round would still fail
        // during this one.
        script.failing.clear();
        voice.failDisconnect = false;
        runTask(controller.signIn(LoginCredentials(
            {QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("acme")})));
        settle();
        const QString name = QString::fromUtf8(step);
        script.failing.insert(name);
        // The voice fake has its own switch for a failing disconnect, so naming the step in
        // script.failing is not enough for it.
        voice.failDisconnect = name == QLatin1String("voice.disconnect");
        const std::size_t from = script.calls.size();
        EXPECT_THROW(runTask(controller.signOut()), std::runtime_error);
        EXPECT_EQ(controller.status(), SessionStatus::signedOut);
        EXPECT_FALSE(controller.session());
        // The final step is still reached after an earlier one failed. The exception is therefore
        // held back until the sequence is through, and then passed to the caller.
        EXPECT_EQ(callsSince(from).back(), QStringLiteral("repository.signOut"));
    }
}

TEST_F(SessionControllerTest, SignOutIsSharedWhileItRuns) {
    startSignedIn();
    script.hold("threeWay.stopSession");
    int done = 0;
    // The coroutine takes what it needs as parameters instead of captures: parameters are kept in
    // the coroutine's frame, while captures live in the lambda object and can be gone when it
    // resumes. Both referenced objects outlive the two tasks.
    const auto countWhenDone = [](SessionController& controller, int& done) -> QCoro::Task<> {
        co_await controller.signOut();
        ++done;
    };
    auto first = countWhenDone(controller, done);
    auto second = countWhenDone(controller, done);
    settle();
    // Both callers are waiting on the held step, so neither has been told that it is signed out
    // too early.
    EXPECT_EQ(done, 0);
    script.release("threeWay.stopSession");
    settle();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(script.count("repository.signOut"), 1);
    // Sharing ends with the run. A later call starts a new one instead of returning the finished
    // result, which takes the count from 1 to 2.
    runTask(controller.signOut());
    EXPECT_EQ(script.count("repository.signOut"), 2);
}

TEST_F(SessionControllerTest, AnOperationQueuedBeforeSignOutCompletesWithoutRunning) {
    startSignedIn();
    // The order of these two calls is the point: the operation is waiting in the queue when the
    // sign-out begins. It then completes with false instead of throwing or hanging, and the
    // repository is never asked.
    auto dnd = controller.setDnd(true);
    auto signingOut = controller.signOut();
    EXPECT_FALSE(runTask(std::move(dnd)));
    runTask(std::move(signingOut));
    EXPECT_EQ(script.count("repository.setDnd"), 0);
}

TEST_F(SessionControllerTest, QueuedOperationsUpdateTheSession) {
    startSignedIn();
    // True means that the operation ran, in contrast to the false of one dropped by a sign-out.
    // The new value must be in the session as soon as the task ends.
    EXPECT_TRUE(runTask(controller.setDnd(true)));
    EXPECT_TRUE(controller.session()->dndEnabled());
    EXPECT_TRUE(runTask(controller.setCallerId(QStringLiteral("+15550100"))));
    EXPECT_EQ(controller.session()->callerIdNumber(), QStringLiteral("+15550100"));
}

// The failure is reported twice: as an exception to whoever chose the device, and as a lasting
// setup error for the screen.
TEST_F(SessionControllerTest, SelectDeviceReportsAFailedVoiceConfiguration) {
    startSignedIn();
    script.failing.insert("repository.loadDeviceSecret");
    const UserDevice device({.id = QStringLiteral("device-2")});
    EXPECT_THROW(runTask(controller.selectDevice(device, false)), std::runtime_error);
    EXPECT_TRUE(controller.sipError()->startsWith(QStringLiteral("Softphone setup failed: ")));
}

TEST_F(SessionControllerTest, VoicemailDetailsAreSharedAndDroppedAfterSignOut) {
    startSignedIn();
    script.hold("repository.loadVoicemailDetails");
    auto first = controller.loadVoicemailDetails(QStringLiteral("m1"));
    auto second = controller.loadVoicemailDetails(QStringLiteral("m1"));
    // Counted before anything settles, so the first call starts its load at once and the second
    // one for the same id joins it.
    EXPECT_EQ(script.count("repository.loadVoicemailDetails"), 1);
    script.release("repository.loadVoicemailDetails");
    runTask(std::move(first));
    runTask(std::move(second));

    // Held again so that the load for m2 is still open when the sign-out happens; its answer then
    // belongs to a session that has ended.
    script.hold("repository.loadVoicemailDetails");
    auto stale = controller.loadVoicemailDetails(QStringLiteral("m2"));
    runTask(controller.signOut());
    script.release("repository.loadVoicemailDetails");
    // Written out because EXPECT_THROW checks the type but not the text.
    try {
        runTask(std::move(stale));
        ADD_FAILURE() << "a stale load succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The signed-in session is no longer active.");
    }
    // A load that starts after the sign-out fails with another exception type than one that was
    // overtaken by it.
    EXPECT_THROW(runTask(controller.loadVoicemailDetails(QStringLiteral("m3"))), KazooApiException);
}

TEST_F(SessionControllerTest, ScreenOperationsCheckTheirArguments) {
    startSignedIn();
    EXPECT_THROW(runTask(controller.setQueueStatus(QStringLiteral("busy"))), std::invalid_argument);
    // The unknown status is refused before a command reaches the queue.
    EXPECT_TRUE(queue.commands.empty());
    EXPECT_FALSE(runTask(controller.toggleContactFavorite(QStringLiteral("nobody"))));
    EXPECT_TRUE(cloudContacts.toggles.empty());
    int notified = 0;
    controller.addListener([&] { ++notified; });
    runTask(controller.setMicrophone(QStringLiteral("system")));
    // The microphone does not change, so listeners stay quiet, but the voice service is still
    // called and ends with the output selection.
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(voice.calls.back(), QStringLiteral("selectAudioOutput:system"));
}

TEST_F(SessionControllerTest, AFailedAppearanceSaveRestoresThePreviousChoice) {
    runTask(controller.initialize());
    script.failing.insert("repository.saveAppearance");
    EXPECT_THROW(runTask(controller.setAppearance(AppAppearance::dark)), std::runtime_error);
    // The setting goes back to the value it had before the call, so the screen does not show a
    // choice that was not saved.
    EXPECT_EQ(controller.appearance(), AppAppearance::automatic);
}

TEST_F(SessionControllerTest, ContactsCarryPresenceAndPreferences) {
    startSignedIn();
    voice.presence.insert(QStringLiteral("101"), Presence::available);
    cloudContacts.preferences.insert(QStringLiteral("c1"), {.favorite = true});
    // Delivers a contact list through the listener registered for the account, so the test depends
    // on sign-in having registered one. Presence is matched by extension, 101, and the favourite
    // mark by contact id, c1; both are in place before the list arrives.
    repository.contactListeners.at(QStringLiteral("account-1"))(
        {Contact({.id = QStringLiteral("c1"), .name = "Bo", .extension = QStringLiteral("101")})});
    ASSERT_EQ(controller.contacts().size(), 1);
    EXPECT_EQ(controller.contacts()[0].presence(), Presence::available);
    EXPECT_TRUE(controller.contacts()[0].isFavorite());
    EXPECT_EQ(voice.watchedExtensions, QStringList{QStringLiteral("101")});
    EXPECT_EQ(identity->localContacts.size(), 1);
}

}  // namespace
}  // namespace nembra::testing
