#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>

#include "lib/features/softphone/presentation/screens/settings_screen_source.h"

namespace nembra {

class AppLog;
class TimerHandle;
class TimerSource;

enum class SettingsPicker { device, callerId, speaker, microphone };

// One choice of a picker row.
struct SettingsPickerOption {
    QString id;
    QString name;
    QString description;
    QString statusLabel;
};

// The settings page's view state over the session controller: which picker row is open and
// which ones save (each picker its own marker), the confirmation toast, the device takeover
// question, the local audio test with its meter, and the support rows. Lives as long as the
// page; results that arrive after the page has gone change nothing.
class SettingsScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString appearance READ appearanceName NOTIFY changed)
    Q_PROPERTY(bool dndEnabled READ dndEnabled NOTIFY changed)
    Q_PROPERTY(QVariantMap devicePicker READ devicePicker NOTIFY changed)
    Q_PROPERTY(QVariantMap callerIdPicker READ callerIdPicker NOTIFY changed)
    Q_PROPERTY(QVariantMap speakerPicker READ speakerPicker NOTIFY changed)
    Q_PROPERTY(QVariantMap microphonePicker READ microphonePicker NOTIFY changed)
    Q_PROPERTY(QString toastMessage READ toastMessage NOTIFY changed)
    Q_PROPERTY(QString takeoverTitle READ takeoverTitle NOTIFY changed)
    Q_PROPERTY(bool isTestingMicrophone READ isTestingMicrophone NOTIFY changed)
    Q_PROPERTY(bool isTestingSpeaker READ isTestingSpeaker NOTIFY changed)
    Q_PROPERTY(QVariantList meterBars READ meterBars NOTIFY changed)
    Q_PROPERTY(QVariantList supportRows READ supportRows NOTIFY changed)
    Q_PROPERTY(bool synchronizing READ synchronizing NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ fixedTexts CONSTANT)

public:
    static constexpr std::chrono::milliseconds kToastDuration{2400};
    static constexpr int kMeterBars = 18;
    static constexpr double kMaxContentWidth = 1100;
    static inline const QString kCallRunning =
        QStringLiteral("Finish the current call before testing audio.");
    static inline const QString kAudioTestFailed =
        QStringLiteral("Audio test failed. Check microphone permission and the selected devices.");
    static inline const QString kSignOutFailed =
        QStringLiteral("Sign out could not be completed securely. Please try again.");

    SettingsScreenModel(SettingsScreenSource& source, TimerSource& timers, AppLog* log = nullptr,
                        QObject* parent = nullptr);
    ~SettingsScreenModel() override;

    QString initials() const;
    QString appearanceName() const;
    bool dndEnabled() const;
    QVariantMap devicePicker() const { return pickerRow(SettingsPicker::device); }
    QVariantMap callerIdPicker() const { return pickerRow(SettingsPicker::callerId); }
    QVariantMap speakerPicker() const { return pickerRow(SettingsPicker::speaker); }
    QVariantMap microphonePicker() const { return pickerRow(SettingsPicker::microphone); }
    const QString& toastMessage() const { return toast_; }
    QString takeoverTitle() const;
    bool isTestingMicrophone() const { return testingMicrophone_; }
    bool isTestingSpeaker() const { return testingSpeaker_; }
    double microphoneLevel() const { return level_; }
    QVariantList meterBars() const;
    QVariantList supportRows() const;
    bool synchronizing() const { return source_.synchronizing(); }
    QString versionText() const;
    static QVariantMap fixedTexts();

    std::optional<SettingsPicker> openPicker() const { return open_; }
    bool isSaving(SettingsPicker picker) const { return saving_.contains(int(picker)); }
    bool takeoverPending() const { return takeover_.has_value(); }
    QList<SettingsPickerOption> options(SettingsPicker picker) const;
    QString selectedId(SettingsPicker picker) const;

    // The page's content width and one column's width for the available width.
    Q_INVOKABLE static double contentWidth(double available);
    Q_INVOKABLE static double columnWidth(double available);
    Q_INVOKABLE static bool twoColumns(double available);
    // The palette colour of meter bar `index` (1 to 18) at `level`, or "" when it is dark.
    static QString meterBarColor(int index, double level, bool testing);
    // A capped option list's height for `count` options shown at most `maxVisible` at a time.
    static int cappedListHeight(int count, int maxVisible);

    Q_INVOKABLE void togglePicker(const QString& picker);
    Q_INVOKABLE void choose(const QString& picker, const QString& optionId);
    // The answer to "Use <name> here?"; anything but true keeps everything as it was.
    Q_INVOKABLE void answerTakeover(bool useHere);
    Q_INVOKABLE void selectAppearance(const QString& name);
    Q_INVOKABLE void selectDnd(bool enabled);
    Q_INVOKABLE void testSpeaker();
    Q_INVOKABLE void toggleMicrophoneTest();
    Q_INVOKABLE void refreshAccountData();
    Q_INVOKABLE void signOut();

    void choose(SettingsPicker picker, const QString& optionId);

signals:
    void changed();
    // A failed action's text for the page's message bar.
    void errorShown(const QString& text);
    // Every close of an audio test requested so far has finished.
    void closesFinished();

private:
    QVariantMap pickerRow(SettingsPicker picker) const;
    void showToast(const QString& message);
    void showError(std::exception_ptr failure, const QString& operation);
    void saveDevice(const UserDevice& device, bool allowTakeover);
    [[nodiscard]] QCoro::Task<void> runSave(SettingsPicker picker, QString operation, QString toast,
                                            std::function<QCoro::Task<>()> save);
    [[nodiscard]] QCoro::Task<void> runAction(QString operation,
                                              std::function<QCoro::Task<>()> action);
    void startAudioTest(bool playback);
    [[nodiscard]] QCoro::Task<void> runAudioTest(bool playback);
    // Takes the running test and closes it; completes when every close so far has finished.
    [[nodiscard]] QCoro::Task<void> stopAudioTest();
    void stopTestDuringCall();

    SettingsScreenSource& source_;
    TimerSource& timers_;
    AppLog* log_;
    SettingsScreenSource::ListenerId listener_;
    std::optional<SettingsPicker> open_;
    QSet<int> saving_;
    QString toast_;
    std::unique_ptr<TimerHandle> toastTimer_;
    std::optional<UserDevice> takeover_;
    std::unique_ptr<SettingsAudioTest> test_;
    int testGeneration_ = 0;
    int closesRunning_ = 0;
    bool testingMicrophone_ = false;
    bool testingSpeaker_ = false;
    double level_ = 0;
};

}  // namespace nembra
