#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "lib/features/softphone/domain/contact.h"

namespace nembra {

class CallController;

// The transfer picker: the choice of a blind or warm transfer, the target from the company
// directory or as a typed number, and the warm transfer's progress. It reads the controller's
// transfer state on every access, keeps the typed target in the controller, and calls the
// controller's transfer operations.
class TransferPickerModel : public QObject {
    Q_OBJECT
    // "transferring", "modes", "target" or "progress".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    // "blind", "warm", or empty.
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString mainLabel READ mainLabel NOTIFY changed)
    Q_PROPERTY(bool mainEnabled READ mainEnabled NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    // Rows: id, name, initials, extension, accessibleName.
    Q_PROPERTY(QVariantList contacts READ contactRows NOTIFY changed)
    Q_PROPERTY(bool rowsEnabled READ rowsEnabled NOTIFY changed)
    Q_PROPERTY(double listHeight READ listHeight NOTIFY changed)
    Q_PROPERTY(bool thumbShown READ thumbShown NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(QString pillColor READ pillColor NOTIFY changed)
    Q_PROPERTY(bool endConsultEnabled READ endConsultEnabled NOTIFY changed)
    Q_PROPERTY(bool switchShown READ switchShown NOTIFY changed)
    Q_PROPERTY(QString switchLabel READ switchLabel NOTIFY changed)
    Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
    Q_PROPERTY(bool completeEnabled READ completeEnabled NOTIFY changed)
    Q_PROPERTY(bool waitShown READ waitShown NOTIFY changed)

public:
    explicit TransferPickerModel(CallController& controller, QObject* parent = nullptr);

    void setContacts(QList<Contact> contacts);

    QString content() const;
    QString mode() const;
    QString heading() const;
    QString explanation() const;
    QString error() const;
    QString target() const;
    void setTarget(const QString& target);
    bool busy() const;
    QString mainLabel() const;
    bool mainEnabled() const;
    QString caption() const;
    QVariantList contactRows() const;
    bool rowsEnabled() const;
    double listHeight() const;
    bool thumbShown() const;
    QString pillText() const;
    QString pillColor() const;
    bool endConsultEnabled() const;
    bool switchShown() const;
    QString switchLabel() const;
    bool switchEnabled() const;
    bool completeEnabled() const;
    bool waitShown() const;

    Q_INVOKABLE void selectMode(const QString& mode);
    Q_INVOKABLE void back();
    // The field's text, or a contact's extension with its name.
    Q_INVOKABLE void submit(const QString& target = {}, const QString& displayName = {});
    Q_INVOKABLE void endConsult();
    Q_INVOKABLE void switchLeg();
    Q_INVOKABLE void complete();

signals:
    void changed();

private:
    bool warm() const;
    QList<Contact> matches() const;

    CallController& controller_;
    QList<Contact> contacts_;
};

}  // namespace nembra
