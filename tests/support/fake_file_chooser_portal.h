#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace nembra::testing {

// The desktop portal's FileChooser on a test bus. Records each OpenFile and SaveFile and answers it
// with `answer` (no answer while it is none; `respond` sends it later), on the request object that
// the caller's handle token names.
class FakeFileChooserPortal final : public QDBusVirtualObject {
public:
    struct Call {
        QString method;  // "OpenFile" or "SaveFile"
        QString title;
        QString acceptLabel;
        bool multiple = true;
        // Each filter as "name|kind:pattern,kind:pattern".
        QStringList filters;
        QString currentFilter;
        QString currentName;
        QString requestPath;
    };
    struct Answer {
        uint response = 0;
        QStringList uris;
    };

    // Owns `service` on `bus`; check registered().
    FakeFileChooserPortal(QDBusConnection bus, QString service);
    ~FakeFileChooserPortal() override;

    bool registered() const { return registered_; }
    const QString& service() const { return service_; }

    std::vector<Call> calls;
    std::optional<Answer> answer;
    // Sends the Response before the method's reply, as a hurried portal may.
    bool answerBeforeReply = false;
    // Gives the reply a request path other than the predicted one, as older portals do.
    bool ownRequestPath = false;

    // Answers the last call now.
    void respond(const Answer& value);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection bus_;
    QString service_;
    bool registered_ = false;
};

}  // namespace nembra::testing
