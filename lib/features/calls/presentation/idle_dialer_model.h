#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "lib/features/calls/presentation/dialer_actions.h"
#include "lib/features/softphone/domain/contact.h"
#include "lib/features/softphone/domain/recent_call.h"

namespace nembra {

class CallController;
class DialerCloudSearch;

// The "Dial a name or number" field with its match list, in the page header or as the dial
// pad's header. It formats every edit, finds matches in the company directory, the cloud
// search and the call log, and starts calls through `startCall` while no call session exists.
class IdleDialerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString keyPrefix READ keyPrefix CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool fieldEnabled READ fieldEnabled NOTIFY changed)
    Q_PROPERTY(bool resultsShown READ resultsShown NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    // Rows: id, name, number, details, initials, avatar (the photo reference's text, or ""),
    // dialable, isCloud, isHistory, selected.
    Q_PROPERTY(QVariantList matches READ matchRows NOTIFY changed)
    Q_PROPERTY(double listHeight READ listHeight NOTIFY changed)
    Q_PROPERTY(bool scrollBarShown READ scrollBarShown NOTIFY changed)
    Q_PROPERTY(bool cloudLoading READ cloudLoading NOTIFY changed)
    Q_PROPERTY(QString cloudError READ cloudError NOTIFY changed)
    Q_PROPERTY(bool noMatches READ noMatches NOTIFY changed)
    Q_PROPERTY(bool viewAllShown READ viewAllShown NOTIFY changed)
    Q_PROPERTY(QString destination READ destination NOTIFY changed)
    Q_PROPERTY(bool callEnabled READ callEnabled NOTIFY changed)
    Q_PROPERTY(QString callTooltip READ callTooltip NOTIFY changed)
    Q_PROPERTY(bool backspaceEnabled READ backspaceEnabled NOTIFY changed)

public:
    struct Services {
        CallController& controller;
        DialerPresentation presentation = DialerPresentation::header;
        // The shell's start of a call: name, number and initials.
        std::function<void(const DialerCall&)> startCall;
        // Opens the contacts screen on the cloud search for the query.
        std::function<void(const QString&)> viewCloudMatches;
        // None without cloud contacts.
        DialerCloudSearch* cloudSearch = nullptr;
    };

    explicit IdleDialerModel(Services services, QObject* parent = nullptr);
    ~IdleDialerModel() override;

    void setContacts(QList<Contact> contacts);
    void setRecentCalls(QList<RecentCall> calls);

    QString keyPrefix() const;
    const QString& text() const { return text_; }
    bool fieldEnabled() const;
    bool resultsShown() const;
    QString heading() const;
    QList<DialerMatch> matches() const;
    QVariantList matchRows() const;
    double listHeight() const;
    bool scrollBarShown() const;
    bool cloudLoading() const;
    QString cloudError() const;
    bool noMatches() const;
    bool viewAllShown() const;
    QString destination() const;
    bool callEnabled() const;
    QString callTooltip() const;
    bool backspaceEnabled() const;
    const std::optional<QString>& selectedId() const { return selectedId_; }
    int selectionStart() const { return selectionStart_; }
    int selectionEnd() const { return selectionEnd_; }

    // An edit of the field. When formatting changed it, the field is told where its cursor goes
    // (`cursorPlaced`) once its text follows.
    Q_INVOKABLE void edit(const QString& text, int selectionStart, int selectionEnd,
                          bool composing);
    // The field's selection (anchor and cursor) as the user moves it.
    Q_INVOKABLE void setSelection(int selectionStart, int selectionEnd);
    Q_INVOKABLE void submit();
    // The arrow keys, +1 down and -1 up; gives the index of the selected row, or -1.
    Q_INVOKABLE int moveSelection(int step);
    // The offset that shows the row whole.
    Q_INVOKABLE double scrollToRow(int index, double offset, double viewportHeight) const;
    Q_INVOKABLE void escape();
    Q_INVOKABLE void tapField();
    Q_INVOKABLE void tapOutside();
    Q_INVOKABLE void clear();
    // A key of the dial pad over the field's selection, or at its cursor.
    Q_INVOKABLE void appendDigit(const QString& key);
    // The dial pad's backspace: the field's selection, or the character before its cursor.
    Q_INVOKABLE void backspace();
    Q_INVOKABLE void dial();
    Q_INVOKABLE void callMatch(const QString& id);
    Q_INVOKABLE void viewCloudMatches();
    Q_INVOKABLE void retryCloud();

signals:
    void changed();
    // The field must take, or give up, the keyboard focus.
    void focusRequested();
    void focusReleased();
    // The field, whose text follows `text`, must put its selection here.
    void cursorPlaced(int selectionStart, int selectionEnd);

private:
    bool hasSession() const;
    void setText(const QString& text);
    // The text as the pad left it, with the cursor at `cursor`.
    void placeText(const QString& text, int cursor);
    void dismissResults(bool releaseFocus);
    void startCall(const std::optional<DialerCall>& call);
    void controllerChanged();
    void cloudChanged();
    void tellCloud(const QString& text);

    Services services_;
    QList<Contact> contacts_;
    QList<RecentCall> recentCalls_;
    QString text_;
    int selectionStart_ = 0;
    int selectionEnd_ = 0;
    bool composing_ = false;
    bool showResults_ = false;
    std::optional<QString> selectedId_;
    std::optional<QString> accountKey_;
    QString cloudQuery_;
    bool hadCall_ = false;
};

}  // namespace nembra
