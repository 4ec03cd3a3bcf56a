// The home, voicemail, troubleshooting and feature-code screens, from their fakes.
#include <QQmlEngine>

#include "gallery_page.h"
#include "lib/features/softphone/presentation/screens/feature_codes_model.h"
#include "lib/features/softphone/presentation/screens/home_screen_model.h"
#include "support/ui/fake_home_screen_source.h"

namespace nembra::gallery {
namespace {

using Keep = std::vector<std::shared_ptr<QObject>>;

struct HomeFakes : QObject {
    testing::FakeHomeScreenSource source;
};

GalleryState homeState(QString name, int calls, std::function<void(HomeScreenModel&)> arrange) {
    return {std::move(name),
            "qrc:/Nembra/Softphone/HomeScreen.qml",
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

GalleryState featureCodesState(QString name, std::function<void(FeatureCodesModel&)> arrange) {
    return {std::move(name),
            "qrc:/Nembra/Softphone/FeatureCodesScreen.qml",
            [arrange](QQmlEngine&, Keep& keep) {
                auto model = std::make_shared<FeatureCodesModel>([](const QString&) {});
                arrange(*model);
                keep.push_back(model);
                return QVariantMap{{"model", QVariant::fromValue(model.get())}};
            },
            {}};
}

}  // namespace

std::vector<GalleryState> homeAndToolScreenStates() {
    std::vector<GalleryState> states;
    states.push_back(homeState("home-call-log", 42, [](HomeScreenModel&) {}));
    states.push_back(homeState("home-call-log-last-page", 42, [](HomeScreenModel& home) {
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
        const QStringList pieces = FeatureCodesModel::pieces();
        model.select(static_cast<int>(pieces.indexOf("Set Agent Away")),
                     static_cast<int>(pieces.indexOf("*56")));
    }));
    return states;
}

}  // namespace nembra::gallery
