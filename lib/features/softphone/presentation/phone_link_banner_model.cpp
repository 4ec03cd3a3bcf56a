/*
 * Turns a snapshot of the source's state into the banner's text and labels, and passes the user's
 * commands to the source. The commands leave the snapshot as it is, so the banner changes only
 * with the next refresh.
 */
#include "lib/features/softphone/presentation/phone_link_banner_model.h"

namespace nembra {

PhoneLinkBannerModel::PhoneLinkBannerModel(PhoneLinkBannerSource& source, QObject* parent)
    : QObject(parent), source_(source) {
    refresh();
}

void PhoneLinkBannerModel::refresh() {
    state_ = source_.bannerState();
    Q_EMIT changed();
}

QString PhoneLinkBannerModel::text() const {
    // A message takes precedence over a waiting number.
    if (state_.message) {
        return *state_.message;
    }
    if (!state_.pendingNumber) {
        return {};
    }
    QString line;
    // Expiry is tested before sign-in, so an expired link shows the Call prompt even when signed
    // out.
    if (state_.expired) {
        line = QStringLiteral("Automatic dialing expired. Select Call when ready.");
    } else if (state_.signedIn) {
        line = QStringLiteral("Waiting for the phone to connect…");
    } else {
        line = QStringLiteral("Sign in to call.");
    }
    return *state_.pendingNumber + QStringLiteral(" — ") + line;
}

QString PhoneLinkBannerModel::dismissLabel() const {
    return state_.pendingNumber ? QStringLiteral("Cancel") : QStringLiteral("Dismiss");
}

void PhoneLinkBannerModel::call() {
    // The gate is checked again here because the view can invoke this whatever the button's state.
    if (callEnabled()) {
        source_.callNow();
    }
}

void PhoneLinkBannerModel::dismiss() {
    source_.cancel();
}

QVariantMap PhoneLinkBannerModel::fixedTexts() {
    return {
        {"call", QStringLiteral("Call")},
    };
}

}  // namespace nembra
