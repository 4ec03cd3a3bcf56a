#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace nembra {

// What the phone-link banner shows of the external dial coordinator.
struct PhoneLinkBannerState {
    std::optional<QString> message;
    std::optional<QString> pendingNumber;  // the waiting link's number
    bool expired = false;
    bool signedIn = false;
    bool canDial = false;
};

// The coordinator's side of the banner.
class PhoneLinkBannerSource {
public:
    virtual ~PhoneLinkBannerSource() = default;
    virtual PhoneLinkBannerState bannerState() const = 0;
    virtual void callNow() = 0;
    virtual void cancel() = 0;
};

// The bar under every page while a phone link waits or a refusal is to be read.
class PhoneLinkBannerModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool showCall READ showCall NOTIFY changed)
    Q_PROPERTY(bool callEnabled READ callEnabled NOTIFY changed)
    Q_PROPERTY(QString dismissLabel READ dismissLabel NOTIFY changed)
    // The view's fixed texts.
    Q_PROPERTY(QVariantMap texts READ fixedTexts CONSTANT)

public:
    static QVariantMap fixedTexts();
    explicit PhoneLinkBannerModel(PhoneLinkBannerSource& source, QObject* parent = nullptr);

    // The coordinator changed.
    void refresh();

    bool shown() const { return state_.message || state_.pendingNumber; }
    QString text() const;
    bool showCall() const { return state_.pendingNumber && state_.expired; }
    bool callEnabled() const { return showCall() && state_.canDial; }
    QString dismissLabel() const;

    Q_INVOKABLE void call();
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    PhoneLinkBannerSource& source_;
    PhoneLinkBannerState state_;
};

}  // namespace nembra
