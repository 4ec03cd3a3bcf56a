/*
 * Translates Qt's network information into lists of connection kinds. Both ways of asking, a
 * lasting watch and a single probe, read the current state through the same function when they
 * report. They share Qt's global instance, which exists once a backend has been loaded.
 */
#include "lib/features/session/data/qt_connectivity_platform.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkInformation>
#include <QObject>
#include <stdexcept>

namespace nembra {

namespace {

ConnectivityPlatform::Kinds currentKinds(const QNetworkInformation& information) {
    // Tested before the medium, so a lost connection gives "none" whatever medium is still
    // reported. An unknown medium gives "other" and thus counts as a connection.
    if (information.reachability() == QNetworkInformation::Reachability::Disconnected) {
        return {QStringLiteral("none")};
    }
    switch (information.transportMedium()) {
        case QNetworkInformation::TransportMedium::Ethernet:
            return {QStringLiteral("ethernet")};
        case QNetworkInformation::TransportMedium::WiFi:
            return {QStringLiteral("wifi")};
        case QNetworkInformation::TransportMedium::Cellular:
            return {QStringLiteral("mobile")};
        case QNetworkInformation::TransportMedium::Bluetooth:
            return {QStringLiteral("bluetooth")};
        default:
            return {QStringLiteral("other")};
    }
}

class ConnectionSubscription final : public ConnectivityPlatform::Subscription {
public:
    explicit ConnectionSubscription(std::function<void()> onChange) {
        // Without a backend the instance is null; nothing is connected then and the subscription
        // stays silent.
        if (QNetworkInformation* information = QNetworkInformation::instance()) {
            const auto report = [onChange = std::move(onChange)] { onChange(); };
            QObject::connect(information, &QNetworkInformation::reachabilityChanged, &context_,
                             report);
            QObject::connect(information, &QNetworkInformation::transportMediumChanged, &context_,
                             report);
        }
    }

private:
    // Receiver of both connections: destroying it disconnects them, so no report follows the end
    // of the subscription.
    QObject context_;
};

}  // namespace

QtConnectivityPlatform::QtConnectivityPlatform() {
    loaded_ =
        QNetworkInformation::loadBackendByName(QStringLiteral("glib")) ||
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
}

std::unique_ptr<ConnectivityPlatform::Subscription> QtConnectivityPlatform::watch(
    std::function<void(const Kinds&)> onChange, std::function<void(std::exception_ptr)>) {
    // The kinds are read afresh for each signal. One switch of network can raise both signals and
    // so report the same kinds twice; the receiver has to cope with that.
    return std::make_unique<ConnectionSubscription>([onChange = std::move(onChange)] {
        if (QNetworkInformation* information = QNetworkInformation::instance()) {
            onChange(currentKinds(*information));
        }
    });
}

void QtConnectivityPlatform::probe(std::function<void(const Kinds&)> onAnswer,
                                   std::function<void(std::exception_ptr)> onFailure) {
    // Queued so that the answer never arrives inside the call to probe, not even a failure. The
    // instance is looked up when the queued call runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [onAnswer = std::move(onAnswer), onFailure = std::move(onFailure)] {
            QNetworkInformation* information = QNetworkInformation::instance();
            if (!information) {
                onFailure(
                    std::make_exception_ptr(std::runtime_error("no network information backend")));
                return;
            }
            onAnswer(currentKinds(*information));
        },
        Qt::QueuedConnection);
}

}  // namespace nembra
