#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "lib/features/softphone/domain/contact.h"

namespace nembra {

class CallController;
class ConferenceFlow;

// The conference panel of a three-way flow: its heading and progress, the participants, the
// choice of the added caller while selecting, the error, and cancel, merge, retry and end all.
// It reads the flow and the call controller on every access and tells `changed` whenever the
// call controller does, which follows every change of the flow.
class ConferencePanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY changed)
    // Rows: name, number, label, icon, removable, canRemove.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    // Rows: id, name, initials, extension.
    Q_PROPERTY(QVariantList contacts READ contactRows NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool retryShown READ retryShown NOTIFY changed)
    Q_PROPERTY(bool cancelShown READ cancelShown NOTIFY changed)
    Q_PROPERTY(QString cancelLabel READ cancelLabel NOTIFY changed)
    Q_PROPERTY(bool mergeShown READ mergeShown NOTIFY changed)
    Q_PROPERTY(bool mergeEnabled READ mergeEnabled NOTIFY changed)
    Q_PROPERTY(bool endAllEnabled READ endAllEnabled NOTIFY changed)

public:
    ConferencePanelModel(CallController& controller, ConferenceFlow& flow,
                         QObject* parent = nullptr);

    void setContacts(QList<Contact> contacts);

    QString phase() const;
    QString title() const;
    QString subtitle() const;
    bool progressShown() const;
    QVariantList rows() const;
    const QString& search() const { return search_; }
    void setSearch(const QString& search);
    QVariantList contactRows() const;
    QString error() const;
    bool retryShown() const;
    bool cancelShown() const;
    QString cancelLabel() const;
    bool mergeShown() const;
    bool mergeEnabled() const;
    bool endAllEnabled() const;

    // A typed number (trimmed; blank does nothing) or a contact's extension with its name.
    Q_INVOKABLE void dial(const QString& number, const QString& name = {});
    Q_INVOKABLE void removeRow(int index);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void merge();
    Q_INVOKABLE void endAll();
    Q_INVOKABLE void retry();

signals:
    void changed();

private:
    CallController& controller_;
    ConferenceFlow& flow_;
    QList<Contact> contacts_;
    QString search_;
};

}  // namespace nembra
