#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "lib/core/async/lifetime.h"
#include "lib/core/audio/audio_player.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/softphone/presentation/screens/voicemail_screen_source.h"

namespace nembra {

class AppLog;

enum class VoicemailFilter { all, newMessages, listened, trash };

// The voicemail screen: the folder filter, the message on show with its details, and the one
// recording it plays. Details loads carry a generation, so only the newest one is shown, and
// every audio step (making a playback file, playing it, closing it) runs one at a time.
class VoicemailScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString filter READ filterName NOTIFY changed)
    Q_PROPERTY(QVariantList filters READ filters CONSTANT)
    Q_PROPERTY(QVariantList messages READ visibleMessageMaps NOTIFY changed)
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY changed)
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY changed)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)

public:
    enum class PlayerState { stopped, playing, paused, completed };

    struct Services {
        VoicemailScreenSource& source;
        VoicemailAudioFiles& files;
        AudioPlayer& player;
        Clock& clock;
        TimerSource& timers;
        AppLog* log = nullptr;
    };

    explicit VoicemailScreenModel(Services services, QObject* parent = nullptr);
    ~VoicemailScreenModel() override;

    // Reads the list again and chooses the message on show.
    void refresh();

    QString filterName() const;
    static QVariantList filters();
    QVariantList visibleMessageMaps() const;
    QVariantMap detail() const;
    bool hasDetail() const { return shownMessage().has_value(); }
    bool confirmingDelete() const { return confirming_.has_value(); }
    QString confirmText() const;

    Q_INVOKABLE void selectFilter(const QString& name);
    Q_INVOKABLE void selectMessage(const QString& id);
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void seekTo(double fraction);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void callShown();
    Q_INVOKABLE void toggleRead();
    Q_INVOKABLE void restore();
    // Moves the message on show to the trash, or asks before deleting one already there.
    Q_INVOKABLE void deleteShown();
    Q_INVOKABLE void answerDelete(bool confirmed);
    // Whether the list stands beside the pane.
    Q_INVOKABLE static bool sideBySide(double width) { return width >= 760; }

    // For tests.
    std::vector<VoicemailMessage> visibleMessages() const;
    std::optional<VoicemailMessage> shownMessage() const;
    const std::optional<QString>& activeId() const { return activeId_; }
    bool audioReady() const { return audioReady_; }
    bool isLoading() const { return loadingId_.has_value(); }
    PlayerState playerState() const { return playerState_; }
    std::chrono::milliseconds effectiveDuration() const;
    double progress() const;
    std::optional<QString> audioError() const;
    QString transcriptText() const;
    // Whole minutes, ":" and two-digit seconds, up to 5999:59.
    static QString formatDuration(std::chrono::milliseconds duration);

signals:
    void changed();

private:
    void chooseInitialMessage();
    void clearForEmptyView();
    [[nodiscard]] QCoro::Task<void> loadDetails(VoicemailMessage message, bool force);
    bool isCurrent(int generation) const { return !disposed_ && generation_ == generation; }
    // Runs `operation` after every audio step queued before it. Callers pass a named step: a
    // temporary with captures inside the awaited expression is destroyed twice by this compiler.
    using AudioStep = std::function<QCoro::Task<void>()>;
    [[nodiscard]] QCoro::Task<void> onChain(AudioStep operation);
    [[nodiscard]] QCoro::Task<void> installAudio(VoicemailAudio audio, int generation,
                                                 bool* installed);
    [[nodiscard]] QCoro::Task<void> clearAudio();
    [[nodiscard]] QCoro::Task<void> disposeAudio();
    void startPlay();
    void readPlayer();
    void showPlaybackError();
    void moveShown(const QString& folder);
    void logFailure(const QString& operation);
    void run(QCoro::Task<void> task);

    Services services_;
    std::vector<VoicemailMessage> messages_;
    VoicemailFilter filter_ = VoicemailFilter::all;
    std::optional<QString> activeId_;
    std::optional<VoicemailDetails> details_;
    std::optional<QString> loadingId_;
    std::optional<QString> audioSetupError_;
    std::chrono::milliseconds position_{0};
    std::chrono::milliseconds audioDuration_{0};
    PlayerState playerState_ = PlayerState::stopped;
    bool audioReady_ = false;
    bool disposed_ = false;
    int generation_ = 0;
    std::unique_ptr<VoicemailAudioFile> file_;
    std::optional<VoicemailMessage> confirming_;
    std::unique_ptr<TimerHandle> positionPoll_;
    // The audio chain: one step runs; the others wait for `chainFree`.
    bool chainBusy_ = false;
    Lifetime lifetime_;

signals:
    void chainFree();
};

}  // namespace nembra
