// The home, voicemail, troubleshooting and feature-code screens, from their fakes.
#include <qcorotask.h>

#include <QQmlEngine>

#include "gallery_page.h"
#include "lib/features/softphone/presentation/screens/feature_codes_model.h"
#include "lib/features/softphone/presentation/screens/home_screen_model.h"
#include "lib/features/softphone/presentation/screens/troubleshooting_model.h"
#include "lib/features/softphone/presentation/screens/voicemail_screen_model.h"
#include "support/fake_audio_player.h"
#include "support/ui/fake_home_screen_source.h"
#include "support/ui/fake_troubleshooting.h"
#include "support/ui/fake_voicemail_screen.h"

namespace nembra::gallery {
namespace {

using Keep = std::vector<std::shared_ptr<QObject>>;

// The QObject base lets `keep` own the source, which must live as long as the model built over it.
struct HomeFakes : QObject {
    testing::FakeHomeScreenSource source;
};

// The source gets its calls before the model is made, and the callback receives the model alone,
// so a state changes the screen through the model and the list through `calls`. Zero calls give
// the empty log.
GalleryState homeState(QString name, int calls, std::function<void(HomeScreenModel&)> arrange) {
    return {std::move(name),
            "qrc:/Nembra/Softphone/Screens/HomeScreen.qml",
            [calls, arrange](QQmlEngine&, Keep& keep) {
                auto fakes = std::make_shared<HomeFakes>();
                fakes->source.calls = testing::sampleCalls(
                    calls, {CallType::incoming, CallType::outgoing, CallType::missed,
                            CallType::incoming, CallType::rejected});
                auto model = std::make_shared<HomeScreenModel>(fakes->source);
                arrange(*model);
                keep.push_back(fakes);
                keep.push_back(model);
                return QVariantMap{{"model", QVariant::fromValue(model.get())}};
            },
            {}};
}

// This model needs no fake source, so it is the one object to keep.
GalleryState featureCodesState(QString name, std::function<void(FeatureCodesModel&)> arrange) {
    return {std::move(name),
            "qrc:/Nembra/Softphone/Screens/FeatureCodesScreen.qml",
            [arrange](QQmlEngine&, Keep& keep) {
                // The model hands text to this callback, which drops it, so using the screen
                // changes nothing outside the gallery.
                auto model = std::make_shared<FeatureCodesModel>([](const QString&) {});
                arrange(*model);
                keep.push_back(model);
                return QVariantMap{{"model", QVariant::fromValue(model.get())}};
            },
            {}};
}

// A few log entries behind one troubleshooting view.
struct TroubleshootingFakes : QObject, testing::TroubleshootingRig {
    // The base classes are complete before this body runs, so the rig's log and session can be
    // used here. The entries are written before the model exists, and so before a state can turn
    // capture on. They cover three severities from three sources.
    TroubleshootingFakes() {
        log.write(LogSeverity::info, LogSource::sip, "REGISTER sent to the registrar",
                  {.essential = true});
        log.write(LogSeverity::warning, LogSource::network,
                  "Account service answered slowly (2.4 s); retrying once");
        log.write(LogSeverity::error, LogSource::audio,
                  "Operation failed: the input device was removed while a call was active");
        // The session is connected and registered, so the trouble seen in these views comes from
        // the log entries.
        session.facts = {.connectionPhase = VoiceConnectionPhase::registered,
                         .registration = VoiceRegistrationPhase::registered,
                         .transport = VoiceTransportPhase::connected};
    }
};

// A state is reached in two stages: `arrange` works on the model before there is a view, while
// `openLogs` needs the view itself and so goes into the state's later step.
GalleryState troubleshootingState(QString name, std::function<void(TroubleshootingModel&)> arrange,
                                  bool openLogs) {
    GalleryState state{std::move(name),
                       "qrc:/Nembra/Softphone/Screens/TroubleshootingSettings.qml",
                       [arrange](QQmlEngine&, Keep& keep) {
                           auto fakes = std::make_shared<TroubleshootingFakes>();
                           auto model = std::make_shared<TroubleshootingModel>(fakes->services());
                           arrange(*model);
                           keep.push_back(fakes);
                           keep.push_back(model);
                           return QVariantMap{{"model", QVariant::fromValue(model.get())}};
                       },
                       {}};
    if (openLogs) {
        // "logsOpen" has to be a property declared by the view's root item. With an unknown name,
        // setProperty() would add a dynamic property to the object and the logs would stay closed,
        // without an error.
        state.arrange = [](QObject* root) { root->setProperty("logsOpen", true); };
    }
    return state;
}

// The four fakes go to the model together through its services, with the time used as both clock
// and timers.
struct VoicemailFakes : QObject {
    testing::FakeVoicemailSource source;
    testing::FakeVoicemailAudioFiles files;
    testing::FakeAudioPlayer player;
    testing::FakeTime time;
};

// There are two callbacks because timing matters: `prepare` changes the fakes before the model is
// built over them, and `arrange` works the finished model after its first load.
GalleryState voicemailState(QString name, std::function<void(VoicemailFakes&)> prepare,
                            std::function<void(VoicemailScreenModel&)> arrange) {
    return {std::move(name),
            "qrc:/Nembra/Softphone/Screens/VoicemailScreen.qml",
            [prepare, arrange](QQmlEngine&, Keep& keep) {
                auto fakes = std::make_shared<VoicemailFakes>();
                // The box holds two new messages, one saved and one deleted, so the filters have
                // something to show. Details exist for two of them: "a" has audio and a text, and
                // "c" has a transcription error. A state that depends on either needs these ids to
                // match.
                fakes->source.box = {testing::voicemail("a", "new"),
                                     testing::voicemail("b", "new", "Grace Hopper", 65'000),
                                     testing::voicemail("c", "saved", "Alan Turing", 12'000),
                                     testing::voicemail("d", "deleted", "Edsger Dijkstra")};
                fakes->source.details = {
                    {"a", testing::detailsWithAudio("a",
                                                    "Hi, it is Ada. Could you call me back "
                                                    "about the invoice before Friday?")},
                    {"c", VoicemailDetails(
                              {.messageId = "c",
                               .transcriptionError = "The transcription could not be loaded."})}};
                prepare(*fakes);
                auto model = std::make_shared<VoicemailScreenModel>(
                    VoicemailScreenModel::Services{.source = fakes->source,
                                                   .files = fakes->files,
                                                   .player = fakes->player,
                                                   .clock = fakes->time,
                                                   .timers = fakes->time});
                // Lets work that the model queued while it was being built run first, so `arrange`
                // meets a loaded screen. The second call below does the same for whatever
                // `arrange` started.
                QCoreApplication::processEvents();
                arrange(*model);
                QCoreApplication::processEvents();
                // The model goes first: it lets go of the player as it ends.
                keep.push_back(model);
                keep.push_back(fakes);
                return QVariantMap{{"model", QVariant::fromValue(model.get())}};
            },
            {}};
}

}  // namespace

std::vector<GalleryState> homeAndToolScreenStates() {
    std::vector<GalleryState> states;
    states.push_back(homeState("home-call-log", 42, [](HomeScreenModel&) {}));
    states.push_back(homeState("home-call-log-last-page", 42, [](HomeScreenModel& home) {
        // Four steps from the first page lead to the fifth. That is the last page only while 42
        // calls fill five pages, as ten to a page would: 4 * 10 = 40 leaves 2 for the last one.
        // Change the number of calls and the steps together.
        for (int i = 0; i < 4; ++i) {
            home.callLog()->showNextPage();
        }
    }));
    states.push_back(homeState("home-call-log-25-missed", 120, [](HomeScreenModel& home) {
        home.selectFilter("missed");
        home.callLog()->setPageSize(25);
    }));
    states.push_back(homeState("home-call-log-empty", 0, [](HomeScreenModel&) {}));
    states.push_back(featureCodesState("feature-codes", [](FeatureCodesModel&) {}));
    states.push_back(featureCodesState("feature-codes-selection", [](FeatureCodesModel& model) {
        // The positions are looked up by text, so adding a piece to the list does not shift the
        // selection. A text that is no longer in the list gives -1 from indexOf, so renaming
        // either piece means changing it here too.
        const QStringList pieces = FeatureCodesModel::pieces();
        model.select(static_cast<int>(pieces.indexOf("Set Agent Away")),
                     static_cast<int>(pieces.indexOf("*56")));
    }));
    states.push_back(troubleshootingState(
        "troubleshooting", [](TroubleshootingModel&) {}, false));
    states.push_back(troubleshootingState(
        "troubleshooting-capture-on-logs",
        [](TroubleshootingModel& model) {
            model.setCaptureEnabled(true);
            model.setLevelFilter("warning");
        },
        true));
    // Used by the states that keep the sample messages as they are.
    const auto none = [](VoicemailFakes&) {};
    states.push_back(voicemailState("voicemail", none, [](VoicemailScreenModel&) {}));
    states.push_back(voicemailState("voicemail-playing", none,
                                    [](VoicemailScreenModel& model) { model.togglePlayback(); }));
    // The saved message "c" is the one whose details carry the transcription error, so this filter
    // brings the error into view.
    states.push_back(
        voicemailState("voicemail-listened-error", none,
                       [](VoicemailScreenModel& model) { model.selectFilter("listened"); }));
    // The failure is set through `prepare` because the model may ask for an audio file during its
    // first load, before `arrange` runs.
    states.push_back(voicemailState(
        "voicemail-audio-unopenable", [](VoicemailFakes& fakes) { fakes.files.failCreate = true; },
        [](VoicemailScreenModel&) {}));
    // The filter is changed first because deleteShown() acts on what the list is showing, here the
    // deleted message "d".
    states.push_back(
        voicemailState("voicemail-trash-confirm", none, [](VoicemailScreenModel& model) {
            model.selectFilter("trash");
            model.deleteShown();
        }));
    // Clearing the box in `prepare` means the model meets an empty mailbox at its first load, not
    // one that loses its messages later.
    states.push_back(voicemailState(
        "voicemail-empty", [](VoicemailFakes& fakes) { fakes.source.box.clear(); },
        [](VoicemailScreenModel&) {}));
    return states;
}

}  // namespace nembra::gallery
