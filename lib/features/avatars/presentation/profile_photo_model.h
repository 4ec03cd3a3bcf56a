/*
 * Offers the choosing, saving and removing of a photo to a view as bindable properties and
 * invokable methods. The invokables act directly or through the two private coroutines. One shared
 * signal covers every property that can change, because several of them depend on the same fields
 * and on the controller. The bytes to save live in selected_, and the preview, file name and
 * message are set and cleared around them.
 */
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "lib/core/observe/change_notifier.h"
#include "lib/features/avatars/presentation/photo_file_picker.h"

namespace nembra {

class AppLog;
class AvatarController;

// The profile-photo panel: the chosen file and its preview, kept until the user saves, the
// panel's own message, and the busy state while a file is read or the controller saves. State
// belongs to the controller's generation; another user's sign-in discards what was chosen.
class ProfilePhotoModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString initials READ initials CONSTANT)
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(QString previewSource READ previewSource NOTIFY changed)
    Q_PROPERTY(QString detailLine READ detailLine NOTIFY changed)
    Q_PROPERTY(QString chooseLabel READ chooseLabel NOTIFY changed)
    Q_PROPERTY(bool chooseEnabled READ chooseEnabled NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(bool showRemove READ showRemove NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool messageIsFailure READ messageIsFailure NOTIFY changed)
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ fixedTexts CONSTANT)

public:
    // Inclusive limit, 5 × 1024 × 1024, the same number as AvatarStorage::kMaxPhotoBytes.
    static constexpr qint64 kMaxBytes = 5'242'880;
    static inline const QString kTooLarge = QStringLiteral("Choose a PNG photo smaller than 5 MB.");
    static inline const QString kOpenFailed =
        QStringLiteral("Could not open this photo. Please try again.");

    // Controller, picker and log are kept by reference and must outlive the model; the log must
    // also outlast a read or save that is still running.
    ProfilePhotoModel(AvatarController& controller, PhotoFilePicker& picker, QString initials,
                      QString userId, AppLog& log, QObject* parent = nullptr);
    ~ProfilePhotoModel() override;

    const QString& initials() const { return initials_; }
    const QString& userId() const { return userId_; }
    QString previewSource() const;
    QString detailLine() const;
    QString chooseLabel() const;
    bool chooseEnabled() const;
    bool hasSelection() const { return selected_.has_value(); }
    bool showRemove() const;
    bool busy() const;
    QString progressText() const;
    QString message() const;
    bool messageIsFailure() const;
    bool showRetry() const;
    const std::optional<QByteArray>& selectedBytes() const { return selected_; }
    static QVariantMap fixedTexts();

    Q_INVOKABLE void choose();
    Q_INVOKABLE void save();
    Q_INVOKABLE void remove();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void retry();

signals:
    void changed();

private:
    [[nodiscard]] QCoro::Task<void> runChoose();
    [[nodiscard]] QCoro::Task<void> runSave(bool remove);
    void controllerChanged();
    void clearSelection();
    // True while a run started under this generation may still change the model.
    bool current(int generation) const;

    AvatarController& controller_;
    PhotoFilePicker& picker_;
    AppLog& log_;
    QString initials_;
    QString userId_;
    ChangeNotifier::ListenerId listener_;
    // The full file bytes; none means that nothing is waiting to be saved. Set together with
    // preview_ and filename_.
    std::optional<QByteArray> selected_;
    QByteArray preview_;
    QString filename_;
    // None lets the controller's error show through message().
    std::optional<QString> message_;
    // Has a meaning only while message_ holds a text.
    bool failed_ = false;
    bool choosing_ = false;
    // The controller generation to which the selection and choosing_ belong.
    int identity_;
};

}  // namespace nembra
