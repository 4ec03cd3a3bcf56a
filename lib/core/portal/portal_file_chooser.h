#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace nembra {

// One choice of the dialog's file types: a name, and the glob patterns and media types it lets
// through.
struct PortalFileFilter {
    QString name;
    QStringList globs;
    QStringList mimeTypes;

    bool operator==(const PortalFileFilter&) const = default;
};

struct PortalOpenFileRequest {
    QString title;
    QString acceptLabel;
    // The first one is chosen when the dialog opens.
    QList<PortalFileFilter> filters;
};

struct PortalSaveFileRequest {
    QString title;
    QString acceptLabel;
    // The name the dialog proposes.
    QString currentName;
    QList<PortalFileFilter> filters;
};

// The desktop's open-file and save-file dialogs through the XDG desktop portal's FileChooser on the
// session bus, for a single local file. The portal answers on a request object; its path is
// predicted from the caller's bus name and a token of ours, and listened to before the call, so
// that no answer is missed.
class PortalFileChooser final : public QObject {
    Q_OBJECT

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
    static inline const QString kRequestInterface =
        QStringLiteral("org.freedesktop.portal.Request");

    // `service` is the portal's bus name; tests give the name of a portal of their own.
    explicit PortalFileChooser(QDBusConnection bus, QString service = kService,
                               QObject* parent = nullptr);
    ~PortalFileChooser() override;

    // The chosen file's local path, or none when the user cancelled. Throws std::runtime_error
    // when the portal is missing or fails, or answers with something that is not a local file.
    [[nodiscard]] QCoro::Task<std::optional<QString>> openFile(PortalOpenFileRequest request);
    // The same for the save-file dialog: the local path to write, or none when cancelled.
    [[nodiscard]] QCoro::Task<std::optional<QString>> saveFile(PortalSaveFileRequest request);

    // The request object the portal uses for `token` on this connection.
    QString requestPath(const QString& token) const;

private:
    QString nextToken();
    [[nodiscard]] QCoro::Task<std::optional<QString>> choose(QString method, QString title,
                                                             QString token, QVariantMap options);

    QDBusConnection bus_;
    QString service_;
    int lastToken_ = 0;
};

}  // namespace nembra
