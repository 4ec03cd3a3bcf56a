/*
 * Lists the gallery's view states and supplies the models behind them. Helpers pack a name, a QML
 * address and a deferred function into a GalleryState, and no model is made until that function
 * runs. It then creates fakes, builds a model over them, lets the state's callback drive them, and
 * returns the model as a raw pointer in the property map. Ownership goes into the caller's `keep`,
 * so `keep` has to outlive the view. galleryStates() joins these states with the lists from three
 * functions declared beside it.
 */
#include <qcorosignal.h>

#include <QQmlEngine>
#include <QQuickItem>

#include "gallery_page.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/ui/ui_engine.h"
#include "lib/features/auth/presentation/login_model.h"
#include "lib/features/avatars/application/avatar_controller.h"
#include "lib/features/avatars/presentation/profile_photo_model.h"
#include "lib/features/softphone/presentation/bootstrap_model.h"
#include "lib/features/softphone/presentation/desktop_shell_model.h"
#include "lib/features/softphone/presentation/phone_link_banner_model.h"
#include "lib/features/softphone/presentation/screens/contacts_screen_model.h"
#include "lib/features/softphone/presentation/screens/settings_screen_model.h"
#include "lib/features/softphone/presentation/softphone_app_model.h"
#include "support/fake_avatar_storage.h"
#include "support/fake_time.h"
#include "support/test_png.h"
#include "support/ui/fake_contacts_screen_source.h"
#include "support/ui/fake_desktop_session.h"
#include "support/ui/fake_login_actions.h"
#include "support/ui/fake_photo_file_picker.h"
#include "support/ui/fake_settings_screen_source.h"

namespace nembra::gallery {
namespace {

using Keep = std::vector<std::shared_ptr<QObject>>;

// A sign-in screen brought into a state by `arrange`.
GalleryState loginState(QString name, std::function<void(LoginModel&)> arrange,
                        bool remembered = false) {
    // The callback and the flag are captured by value because the lambda runs after this call has
    // returned, when the parameters are gone.
    return {std::move(name),
            "qrc:/Nembra/Auth/LoginDesktop.qml",
            [arrange, remembered](QQmlEngine&, Keep& keep) {
                auto actions = std::make_shared<testing::FakeLoginActions>();
                std::optional<RememberedLoginIdentity> login;
                // The remembered identity is a constructor argument, so a flag settles it here,
                // before `arrange` has a model to work on.
                if (remembered) {
                    login = RememberedLoginIdentity({.username = "ada", .accountName = "Acme"});
                }
                auto model = std::make_shared<LoginModel>(*actions, login);
                arrange(*model);
                // The model is built over `*actions`, and the property map carries a bare pointer
                // to the model. Both shared pointers must therefore be stored: otherwise the two
                // objects would be destroyed on return and the view would be left with a dangling
                // pointer.
                keep.push_back(actions);
                keep.push_back(model);
                return QVariantMap{{"model", QVariant::fromValue(model.get())}};
            },
            {}};
}

// Fills the form but does not submit it, so the calling state decides what happens next.
void fillSignIn(LoginModel& model) {
    model.setUsername("ada");
    model.setPassword("secret");
    model.setAccountName("Acme");
}

// Follows the link before filling the fields, so the values are entered with the recovery form
// already open; the username field takes an e-mail address there. The signature matches the
// `arrange` callback, so a state can pass this function directly or call it as a first step.
void toRecovery(LoginModel& model) {
    model.pressLink();
    model.setUsername("ada@example.com");
    model.setAccountName("Acme");
}

// The fakes behind one shell, kept alive together with its model.
struct ShellFakes : QObject {
    // One shared pointer to this struct keeps the three fakes alive together. Deriving from
    // QObject is what lets `keep` hold it.
    testing::FakeDesktopSession session;
    testing::FakeDesktopCalls calls;
    testing::FakeTime time;
};

// A signed-in shell brought into a state by `arrange`; `press` clicks a control afterwards.
GalleryState shellState(QString name, std::function<void(ShellFakes&, DesktopShellModel&)> arrange,
                        QString press = {}) {
    GalleryState state{std::move(name),
                       "qrc:/Nembra/Softphone/SoftphoneDesktop.qml",
                       [arrange](QQmlEngine& engine, Keep& keep) {
                           auto fakes = std::make_shared<ShellFakes>();
                           // One FakeTime serves as both clock and timer source, so advancing it
                           // moves the two together. The theme is taken from the engine that will
                           // show the view. openUrl reports false and opens nothing, so following
                           // a link has no effect outside the gallery.
                           auto shell =
                               std::make_shared<DesktopShellModel>(DesktopShellModel::Services{
                                   .session = fakes->session,
                                   .calls = fakes->calls,
                                   .theme = themeOf(engine),
                                   .clock = fakes->time,
                                   .timers = fakes->time,
                                   .openUrl = [](const QUrl&) { return false; },
                                   .helpUrl = QUrl("https://support.example.com")});
                           arrange(*fakes, *shell);
                           // refresh() comes after `arrange` so that values written straight into
                           // the fakes, such as `unread = 3`, are picked up before the view is
                           // given the shell.
                           shell->refresh();
                           keep.push_back(fakes);
                           keep.push_back(shell);
                           return QVariantMap{{"model", QVariant::fromValue(shell.get())}};
                       },
                       {}};
    // Without `press`, state.arrange stays an empty std::function. Calling an empty one throws
    // std::bad_function_call, so the code that runs a state has to test it first.
    if (!press.isEmpty()) {
        state.arrange = [press](QObject* root) {
            // findChild searches the whole object tree below the root by objectName, so `press`
            // must equal the name set in the QML. If nothing has that name the pointer is null, no
            // click happens and the state is shown with its menu closed, without an error.
            if (auto* control = root->findChild<QObject*>(press)) {
                // Invoking the `clicked` signal by name runs the control's handlers without a
                // mouse event or a screen position.
                QMetaObject::invokeMethod(control, "clicked");
            }
        };
    }
    return state;
}

// Starts from an agent with the four basic flags on, then sets the values that differ between
// states. The start time and the online flag are not touched here; a state that needs them changes
// the result afterwards.
QueuePillState agent(bool active, std::optional<QString> availability, bool onCall = false) {
    QueuePillState state{.isAgent = true, .hydrated = true, .live = true, .canAct = true};
    state.active = active;
    state.availability = std::move(availability);
    state.onCall = onCall;
    return state;
}

// A start-up attempt that never ends, or one that fails at once.
struct BootstrapFakes : QObject {
    testing::FakeTime time;
};

// Gives back the state it was built with and ignores both actions, so pressing a button in the
// banner leaves the view as it was. Being a QObject lets `keep` own it.
class FixedBanner final : public QObject, public PhoneLinkBannerSource {
public:
    explicit FixedBanner(PhoneLinkBannerState state) : state_(std::move(state)) {}
    PhoneLinkBannerState bannerState() const override { return state_; }
    void callNow() override {}
    void cancel() override {}

private:
    PhoneLinkBannerState state_;
};

// `fail` makes the start-up attempt throw, `hint` moves fake time forward, and `banner` adds a
// second model to the view's properties. With `fail` and `hint` both false the attempt simply
// stays pending, which is the loading state.
GalleryState bootstrapState(QString name, bool fail, bool hint,
                            std::optional<PhoneLinkBannerState> banner = std::nullopt) {
    return {std::move(name),
            "qrc:/Nembra/Softphone/BootstrapApp.qml",
            [fail, hint, banner](QQmlEngine&, Keep& keep) {
                auto fakes = std::make_shared<BootstrapFakes>();
                // Stands for an event that does not come while the view is shown: the start-up
                // coroutine waits for this object's destruction, and `keep` holds a reference to
                // it.
                auto never = std::make_shared<QObject>();
                auto model = std::make_shared<BootstrapModel>(
                    [fail, never]() -> QCoro::Task<std::unique_ptr<BootstrapRoot>> {
                        if (fail) {
                            // The lambda is a coroutine, so this exception does not escape from
                            // the call. It is stored in the returned task and reaches whoever
                            // awaits that task, which is how the model learns of the failure.
                            throw std::runtime_error(
                                "The secure storage could not be opened: the keyring is locked.");
                        }
                        // Suspends here and leaves the model with an unfinished task. The
                        // co_return below would hand back a null root if the wait ever ended.
                        co_await qCoro(never.get(), &QObject::destroyed);
                        co_return std::unique_ptr<BootstrapRoot>();
                    },
                    fakes->time);
                if (hint) {
                    // Moves the fake time on by three seconds without any real waiting. It has to
                    // follow the model's construction, because time that passed earlier would not
                    // count for the model.
                    fakes->time.advance(std::chrono::seconds(3));
                }
                keep.push_back(fakes);
                keep.push_back(never);
                keep.push_back(model);
                QVariantMap properties{{"model", QVariant::fromValue(model.get())}};
                // The "banner" key is left out of the map when there is no banner. When there is
                // one, its source is stored along with the banner model, because the model is
                // built over that source.
                if (banner) {
                    auto source = std::make_shared<FixedBanner>(*banner);
                    auto bannerModel = std::make_shared<PhoneLinkBannerModel>(*source);
                    keep.push_back(source);
                    keep.push_back(bannerModel);
                    properties.insert("banner", QVariant::fromValue(bannerModel.get()));
                }
                return properties;
            },
            {}};
}

// Reports a session that is still being restored and does nothing on resume(), so no status change
// follows and the app model stays where it is. The appearance is fixed to dark as well.
class RestoringSession final : public QObject, public RootSessionView {
public:
    RootSessionStatus status() const override { return RootSessionStatus::restoring; }
    AppAppearance appearance() const override { return AppAppearance::dark; }
    ExternalDialFacts externalDialFacts() const override { return {}; }
    void resume() override {}
};

// Takes no `arrange` callback, because the state follows from the fixed answers of
// RestoringSession alone.
GalleryState restoringState() {
    return {"root-restoring-session",
            "qrc:/Nembra/Softphone/SoftphoneApp.qml",
            [](QQmlEngine& engine, Keep& keep) {
                auto session = std::make_shared<RestoringSession>();
                auto app = std::make_shared<SoftphoneAppModel>(
                    SoftphoneAppModel::Services{.session = *session, .theme = themeOf(engine)});
                keep.push_back(session);
                keep.push_back(app);
                return QVariantMap{{"model", QVariant::fromValue(app.get())}};
            },
            {}};
}

// The fakes behind one contacts screen.
struct ContactsFakes : QObject {
    testing::FakeContactsScreenSource source;
    testing::FakeTime time;
};

// Gives the contacts states seven people with the ids "1" to "7" in row order, since the counter
// is raised before it is used. Row order therefore matters: toggleFavorite("2") in
// contacts-company-errors means the second row, Grace Hopper.
QList<Contact> companyDirectory() {
    // The columns are name, initials, number, presence, favourite and hidden. Alan Turing is both
    // favourite and hidden, Edsger Dijkstra is hidden only, and Barbara Liskov has a long number
    // and unknown presence, so these combinations can be seen in the list.
    const std::tuple<const char*, const char*, const char*, Presence, bool, bool> rows[] = {
        {"Ada Lovelace", "AL", "201", Presence::available, true, false},
        {"Grace Hopper", "GH", "202", Presence::busy, false, false},
        {"Alan Turing", "AT", "203", Presence::offline, true, true},
        {"Barbara Liskov", "BL", "+15552000", Presence::unknown, false, false},
        {"Edsger Dijkstra", "ED", "205", Presence::available, false, true},
        {"Katherine Johnson", "KJ", "206", Presence::available, false, false},
        {"Donald Knuth", "DK", "207", Presence::busy, true, false},
    };
    QList<Contact> contacts;
    int id = 0;
    for (const auto& [name, initials, extension, presence, favorite, hidden] : rows) {
        contacts.append(Contact({.id = QString::number(++id),
                                 .name = name,
                                 .extension = extension,
                                 .initials = initials,
                                 .presence = presence,
                                 .isFavorite = favorite,
                                 .isHidden = hidden}));
    }
    return contacts;
}

// A contacts screen over the sample directory, brought into a state by `arrange`.
GalleryState contactsState(QString name,
                           std::function<void(ContactsFakes&, ContactsScreenModel&)> arrange,
                           QString initialCloudSearch = {}) {
    return {std::move(name),
            "qrc:/Nembra/Softphone/Screens/ContactsScreen.qml",
            [arrange, initialCloudSearch](QQmlEngine&, Keep& keep) {
                auto fakes = std::make_shared<ContactsFakes>();
                // The directory is set before the model is built, so the model finds it from the
                // start.
                fakes->source.directory = companyDirectory();
                auto model = std::make_shared<ContactsScreenModel>(fakes->source, fakes->time,
                                                                   initialCloudSearch);
                arrange(*fakes, *model);
                // Assigning to a field of the fake, as in `syncing = true`, tells nobody about the
                // change. notify() makes the source call its listeners, the model among them, once
                // `arrange` has finished.
                fakes->source.notify();
                // The model leaves the source's listeners before the source goes.
                keep.push_back(model);
                keep.push_back(fakes);
                return QVariantMap{{"model", QVariant::fromValue(model.get())}};
            },
            {}};
}

// The fakes behind one settings page.
struct SettingsFakes : QObject {
    testing::FakeSettingsScreenSource source;
    testing::FakeTime time;
};

// Writes a full set of account data for the settings states to alter. They rely on its values:
// "d2" is the device marked as in use, and "+15550003" is the third of the five caller numbers, so
// a change here has to be carried over to the states that name them.
void fillSettings(testing::FakeSettingsScreenSource& source) {
    source.userSession = UserSession(
        {.userId = "u1",
         .firstName = "Ada",
         .lastName = "Lovelace",
         .callerIdNumber = "+15550001",
         .callerIdOptions = {"+15550001", "+15550002", "+15550003", "+15550004", "+15550005"}});
    // The three devices cover three conditions: selected, in use, and neither.
    source.userDevices = {
        UserDevice(
            {.id = "d1", .name = "Desk softphone", .username = "ada_desk", .isSelected = true}),
        UserDevice({.id = "d2", .name = "Laptop", .username = "ada_laptop", .isInUse = true}),
        UserDevice({.id = "d3", .name = "Spare softphone", .username = "ada_spare"})};
    source.outputs = {{"alsa_output.usb", "USB headset"}, {"alsa_output.pci", "Built-in speakers"}};
    source.inputs = {{"alsa_input.usb", "USB headset microphone"}};
    // A fixed time keeps the page the same from run to run. The sync message in
    // settings-support-trouble names the same day, so the two need to change together.
    source.lastSync = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    source.version = "Version 1.4.0 (build 212)";
}

// A settings page over sample account data, brought into a state by `arrange`.
GalleryState settingsState(QString name,
                           std::function<void(SettingsFakes&, SettingsScreenModel&)> arrange) {
    return {std::move(name),
            "qrc:/Nembra/Softphone/Screens/SettingsScreen.qml",
            [arrange](QQmlEngine&, Keep& keep) {
                auto fakes = std::make_shared<SettingsFakes>();
                // The sample data goes in before `arrange`, so a state can clear or replace parts
                // of it, and notify() afterwards passes those edits on to the model.
                fillSettings(fakes->source);
                auto model = std::make_shared<SettingsScreenModel>(fakes->source, fakes->time);
                arrange(*fakes, *model);
                fakes->source.notify();
                // Stored ahead of the fakes, as in contactsState, because the model has to let go
                // of the source while the source still exists.
                keep.push_back(model);
                keep.push_back(fakes);
                return QVariantMap{{"model", QVariant::fromValue(model.get())}};
            },
            {}};
}

// The photo service over in-memory storage behind one profile-photo panel.
struct PhotoFakes : QObject {
    // The raw storage pointer is taken before ownership moves into the controller, so that a state
    // can still make the storage fail or hold. It is valid only as long as the controller keeps
    // that storage. The user id "usr1" is also the one photoState gives the model; keep them equal
    // so that both mean the same person.
    PhotoFakes() {
        auto owned = std::make_unique<testing::FakeAvatarStorage>();
        storage = owned.get();
        controller = std::make_unique<AvatarController>(std::move(owned), time, time, log);
        controller->setSession(
            UserSession({.userId = "usr1", .accountId = "acc1", .accountName = "acme"}));
    }
    // dispose() runs in the destructor body, while the log, the time and the controller's storage
    // still exist; the members are destroyed after it.
    ~PhotoFakes() override { controller->dispose(); }

    // The order of these members matters, since they are built from top to bottom and destroyed in
    // reverse. The log needs the time and the redactor, and the controller, declared below, is
    // gone before the log and the time it was given.
    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("gallery")};
    AppLog log{time, time, redactor, QString()};
    testing::FakeAvatarStorage* storage = nullptr;
    std::unique_ptr<AvatarController> controller;
    testing::FakePhotoFilePicker picker;
};

// Gives queued work several turns, because one step of a task may queue the next. The count is
// fixed instead of waiting for completion, so a task that is held on purpose cannot hang the
// gallery. A longer chain of steps may need more passes.
void settleTasks() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// A profile-photo panel brought into a state by `arrange`.
GalleryState photoState(QString name,
                        std::function<void(PhotoFakes&, ProfilePhotoModel&)> arrange) {
    return {std::move(name),
            "qrc:/Nembra/Gallery/ProfilePhotoSheet.qml",
            [arrange](QQmlEngine&, Keep& keep) {
                auto fakes = std::make_shared<PhotoFakes>();
                auto model = std::make_shared<ProfilePhotoModel>(*fakes->controller, fakes->picker,
                                                                 "AL", "usr1", fakes->log);
                arrange(*fakes, *model);
                // Work that `arrange` started, such as a save, gets its turns before the view
                // reads the model, so the state shows the outcome and not the moment of starting.
                // Work held by a fake stays unfinished, which the opening and saving states depend
                // on.
                settleTasks();
                keep.push_back(model);
                keep.push_back(fakes);
                return QVariantMap{{"model", QVariant::fromValue(model.get())}};
            },
            {}};
}

// The picker's file must be set before choose(), which asks the picker for it. Settling here lets
// the choice finish, so a state can call save() right after this function. The signature fits
// `arrange`, so profile-photo-chosen passes it directly.
void choosePng(PhotoFakes& fakes, ProfilePhotoModel& model) {
    fakes.picker.file = testing::FakePhotoFilePicker::File{
        .path = "/home/ada/Pictures/portrait-for-the-company-directory.png",
        .bytes = testing::testPng(120, 120)};
    model.choose();
    settleTasks();
}

}  // namespace

// The callbacks in this function capture nothing, so they can run long after it has returned, and
// running a state's `properties` again builds a fresh set of fakes.
std::vector<GalleryState> galleryStates() {
    std::vector<GalleryState> states;
    // This sheet takes no model. Both functions are empty, so `properties` too has to be tested
    // before it is called.
    states.push_back({"components", "qrc:/Nembra/Gallery/ComponentsSheet.qml", {}, {}});
    states.push_back(bootstrapState("bootstrap-loading", false, false));
    // The same pending attempt as bootstrap-loading, three fake seconds later.
    states.push_back(bootstrapState("bootstrap-keyring-hint", false, true));
    states.push_back(bootstrapState("bootstrap-failure", true, false));
    states.push_back(bootstrapState("bootstrap-phone-link", false, false,
                                    PhoneLinkBannerState{.pendingNumber = "+15551234567"}));
    states.push_back(restoringState());
    states.push_back(loginState("login-sign-in", [](LoginModel&) {}));
    states.push_back(loginState(
        "login-remembered", [](LoginModel&) {}, true));
    // Submits while the fields are still empty, which is what makes the form incomplete.
    states.push_back(loginState("login-incomplete", [](LoginModel& model) { model.submit(); }));
    states.push_back(loginState("login-signing-in", [](LoginModel& model) {
        fillSignIn(model);
        model.submit();
    }));
    states.push_back(loginState("login-recovery", toRecovery));
    states.push_back(loginState("login-recovery-sending", [](LoginModel& model) {
        toRecovery(model);
        model.requestPasswordRecovery();
    }));
    // This state and the next set the phase directly, so no recovery request is sent to reach the
    // result.
    states.push_back(
        loginState("login-sent", [](LoginModel& model) { model.changePhase(LoginPhase::sent); }));
    states.push_back(loginState(
        "login-not-found", [](LoginModel& model) { model.changePhase(LoginPhase::notFound); }));
    states.push_back(shellState("shell-home", [](ShellFakes&, DesktopShellModel&) {}));
    states.push_back(shellState("shell-voicemail", [](ShellFakes& fakes, DesktopShellModel& shell) {
        fakes.session.unread = 3;
        fakes.session.voicemails = 12;
        shell.selectSection(DesktopSection::voicemail);
    }));
    states.push_back(
        shellState("shell-contacts-badge", [](ShellFakes& fakes, DesktopShellModel& shell) {
            fakes.session.unread = 3;
            shell.selectSection(DesktopSection::contacts);
        }));
    // Combines an active call, an error text and a reconnecting line in one view, so that they are
    // seen competing for the same space.
    states.push_back(
        shellState("shell-in-call-error", [](ShellFakes& fakes, DesktopShellModel& shell) {
            fakes.calls.phase = CallPhase::active;
            fakes.calls.errorText = "The call could not be placed. Check the number and try again.";
            fakes.session.phase = VoiceConnectionPhase::reconnecting;
            shell.selectSection(DesktopSection::settings);
        }));
    states.push_back(shellState("shell-no-session", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.signedIn.reset();
        fakes.session.phase = VoiceConnectionPhase::offline;
    }));
    // A default-made state, without the flags that agent() turns on, stands for queue data that
    // has not arrived yet.
    states.push_back(shellState("shell-queue-checking", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.queue = QueuePillState{};
    }));
    states.push_back(shellState("shell-queue-inactive", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.queue = agent(false, std::nullopt);
    }));
    states.push_back(shellState("shell-queue-ready", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.queue = agent(true, "ready");
        // The start is counted back from the shell's own fake clock, so the elapsed time is the
        // same on each run: 754 s is 12 min 34 s.
        fakes.session.queue.startedAt = fakes.time.now().addSecs(-754);
    }));
    states.push_back(shellState("shell-queue-on-call", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.queue = agent(true, "away", true);
        // 3725 s is 1 h 2 min 5 s, which shows a duration of more than an hour.
        fakes.session.queue.startedAt = fakes.time.now().addSecs(-3725);
    }));
    states.push_back(shellState("shell-queue-offline", [](ShellFakes& fakes, DesktopShellModel&) {
        fakes.session.queue = agent(true, "ready");
        // agent() turns canAct on, so it has to be taken back here together with the online flag.
        // The availability stays "ready".
        fakes.session.queue.online = false;
        fakes.session.queue.canAct = false;
    }));
    // The last argument is the objectName of the control that shellState clicks once the view is
    // on screen.
    states.push_back(shellState(
        "shell-settings-menu",
        [](ShellFakes&, DesktopShellModel& shell) {
            shell.selectSection(DesktopSection::featureCodes);
        },
        "settings-menu-trigger"));
    states.push_back(shellState(
        "shell-account-menu", [](ShellFakes&, DesktopShellModel&) {}, "profile-menu-trigger"));
    states.push_back(
        contactsState("contacts-company", [](ContactsFakes&, ContactsScreenModel&) {}));
    // The digits "20" occur in the number of all seven sample contacts, +15552000 included.
    states.push_back(contactsState(
        "contacts-company-search",
        [](ContactsFakes&, ContactsScreenModel& model) { model.setSearchText("20"); }));
    // Two sample rows are marked hidden: Alan Turing and Edsger Dijkstra.
    states.push_back(contactsState(
        "contacts-company-hidden",
        [](ContactsFakes&, ContactsScreenModel& model) { model.selectFilter("hidden"); }));
    states.push_back(contactsState(
        "contacts-company-empty",
        [](ContactsFakes&, ContactsScreenModel& model) { model.setSearchText("nobody"); }));
    states.push_back(contactsState(
        "contacts-company-errors", [](ContactsFakes& fakes, ContactsScreenModel& model) {
            fakes.source.syncing = true;
            fakes.source.preferencesError =
                "Could not load your contact preferences. Please "
                "retry before changing them.";
            // The refusal has to be in place before toggleFavorite() leads to a save.
            // make_exception_ptr stores the exception without throwing it here, so the fake can
            // raise it later.
            fakes.source.saveFailure =
                std::make_exception_ptr(std::runtime_error("The save was refused."));
            model.toggleFavorite("2");
        }));
    // The cloud search text is a constructor argument of the model, so the callback has nothing to
    // do.
    states.push_back(contactsState(
        "contacts-cloud-selected", [](ContactsFakes&, ContactsScreenModel&) {}, "555"));
    states.push_back(settingsState("settings", [](SettingsFakes&, SettingsScreenModel&) {}));
    states.push_back(settingsState(
        "settings-device-open",
        [](SettingsFakes&, SettingsScreenModel& model) { model.togglePicker("device"); }));
    states.push_back(
        settingsState("settings-caller-id-saving", [](SettingsFakes&, SettingsScreenModel& model) {
            model.togglePicker("callerId");
            model.choose("callerId", "+15550003");
        }));
    states.push_back(
        settingsState("settings-takeover", [](SettingsFakes&, SettingsScreenModel& model) {
            // "d2" is the device that fillSettings() marks as in use, so choosing it raises the
            // question of taking it over.
            model.togglePicker("device");
            model.choose("device", "d2");
        }));
    states.push_back(
        settingsState("settings-no-devices", [](SettingsFakes& fakes, SettingsScreenModel& model) {
            // Takes back what fillSettings() wrote, so the device picker opens with nothing to
            // list. The other values are reset to "no value", which differs from an empty text.
            fakes.source.userDevices.clear();
            fakes.source.userSession.reset();
            fakes.source.version.reset();
            fakes.source.lastSync.reset();
            model.togglePicker("device");
        }));
    states.push_back(settingsState("settings-microphone-test",
                                   [](SettingsFakes& fakes, SettingsScreenModel& model) {
                                       model.togglePicker("microphone");
                                       model.toggleMicrophoneTest();
                                       // lastTest() is the test that toggleMicrophoneTest() has
                                       // just started, so this line must follow it. Reporting the
                                       // level by hand gives the meter a fixed reading without a
                                       // real microphone.
                                       fakes.source.lastTest().callbacks.level(0.75);
                                   }));
    states.push_back(settingsState("settings-speaker-test-toast",
                                   [](SettingsFakes&, SettingsScreenModel& model) {
                                       model.togglePicker("speaker");
                                       model.testSpeaker();
                                   }));
    states.push_back(settingsState(
        "settings-support-trouble", [](SettingsFakes& fakes, SettingsScreenModel& model) {
            fakes.source.currentAppearance = AppAppearance::dark;
            // Replaces the whole sample session, so the last name and the caller numbers from
            // fillSettings() are gone when the caller picker opens below. The sample devices stay.
            fakes.source.userSession = UserSession({.firstName = "Ada", .dndEnabled = true});
            fakes.source.phase = VoiceConnectionPhase::failed;
            fakes.source.sipErrorText = "403 Forbidden";
            fakes.source.syncRunning = true;
            fakes.source.syncMessage = "Showing saved data from 1 December.";
            model.togglePicker("callerId");
        }));
    states.push_back(photoState("profile-photo-empty", [](PhotoFakes&, ProfilePhotoModel&) {}));
    states.push_back(photoState("profile-photo-chosen", choosePng));
    states.push_back(
        photoState("profile-photo-opening", [](PhotoFakes& fakes, ProfilePhotoModel& model) {
            // Holding the picker before choose() keeps the file choice open, so the model is shown
            // still waiting for it.
            fakes.picker.hold = true;
            model.choose();
        }));
    states.push_back(
        photoState("profile-photo-saving", [](PhotoFakes& fakes, ProfilePhotoModel& model) {
            choosePng(fakes, model);
            // The hold is set after choosePng() has settled, so it catches the save and not the
            // earlier steps.
            fakes.storage->gate.hold = true;
            model.save();
        }));
    states.push_back(
        photoState("profile-photo-saved", [](PhotoFakes& fakes, ProfilePhotoModel& model) {
            choosePng(fakes, model);
            model.save();
        }));
    states.push_back(
        photoState("profile-photo-too-large", [](PhotoFakes& fakes, ProfilePhotoModel& model) {
            // The file claims a length of 6 * 1024 * 1024 = 6,291,456 bytes while carrying only 8,
            // so the size limit is met without building a large buffer.
            fakes.picker.file = testing::FakePhotoFilePicker::File{
                .path = "/big.png", .bytes = QByteArray(8, 'x'), .length = 6 * 1024 * 1024};
            model.choose();
        }));
    states.push_back(
        photoState("profile-photo-refresh-failed", [](PhotoFakes& fakes, ProfilePhotoModel&) {
            fakes.storage->directoryFailure = [] { throw std::runtime_error("offline"); };
            // This callback is not a coroutine and cannot await the refresh, so the task is
            // connected to an empty handler. `&fakes` is the context object, which ties the
            // handler to the lifetime of the fakes. The refresh then runs on while photoState
            // settles.
            QCoro::connect(fakes.controller->refresh(), &fakes, [] {});
        }));
    // The returned vector is a temporary that lives until the loop ends, so its elements can be
    // moved out instead of copied. The order of these three loops is the order in the finished
    // list.
    for (GalleryState& state : callGalleryStates()) {
        states.push_back(std::move(state));
    }
    for (GalleryState& state : homeAndToolScreenStates()) {
        states.push_back(std::move(state));
    }
    for (GalleryState& state : cloudContactsStates()) {
        states.push_back(std::move(state));
    }
    return states;
}

}  // namespace nembra::gallery
