/*
 * Plays local files by building a fresh playbin pipeline for each start and tearing it down on
 * stop, end, failure or the next start. GStreamer's threads post bus messages; a sync handler
 * queues the ones that matter to the application thread, where they settle the pending start,
 * restart a loop or end the playback. A generation number tells news of the current pipeline from
 * news of an earlier one. Every way down goes through release(), which also completes a start that
 * is still waiting.
 */
#include "lib/core/audio/gst_audio_player.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>
#include <stdexcept>
#include <utility>

#include "lib/core/async/async_outcome.h"

namespace nembra {
namespace {

// Set as the whole flags value, this replaces playbin's defaults, so video and subtitles are not
// rendered.
constexpr int kPlayAudioOnly = 0x2;  // playbin's GST_PLAY_FLAG_AUDIO

using MessageRef = std::shared_ptr<GstMessage>;

QString errorText(GstMessage* message) {
    GError* error = nullptr;
    // The parsed error is a copy that has to be freed below; the debug text is not asked for.
    gst_message_parse_error(message, &error, nullptr);
    QString text =
        error != nullptr ? QString::fromUtf8(error->message) : QStringLiteral("Playback failed");
    g_clear_error(&error);
    return text;
}

// A query can succeed and still give -1 for an unknown time. GStreamer counts in nanoseconds:
// 1500000000 becomes 1500 ms, with fractions cut off.
std::optional<std::chrono::milliseconds> toMilliseconds(bool known, gint64 nanoseconds) {
    if (!known || nanoseconds < 0) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(nanoseconds / GST_MSECOND);
}

}  // namespace

// Has to live in a shared_ptr for weak_from_this() to work. A waiting start() holds a reference of
// its own, so the state can outlast the player.
struct GstAudioPlayer::State : std::enable_shared_from_this<GstAudioPlayer::State> {
    SinkFactory makeSink;
    GstElement* pipeline = nullptr;
    // Raised with every pipeline, so news of an earlier one is ignored.
    quint64 generation = 0;
    bool looping = false;
    double volume = 1.0;
    bool playing = false;
    bool disposed = false;
    std::optional<AsyncDone> starting;
    std::function<void()> completionHandler;
    std::function<void(const QString&)> errorHandler;

    // Also fine with nothing loaded. The start is settled last, with the pipeline gone, so a
    // caller it wakes finds the player empty; a start that was stopped completes without an error.
    void release() {
        ++generation;
        playing = false;
        if (pipeline != nullptr) {
            // GStreamer requires an element to be in the NULL state before its last reference
            // goes.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
            pipeline = nullptr;
        }
        settleStart();
    }

    void settleStart(std::exception_ptr failure = nullptr) {
        if (!starting) {
            return;
        }
        // Cleared before it is settled, so a caller that starts again on waking does not have its
        // new start wiped.
        AsyncDone done = *starting;
        starting.reset();
        if (failure) {
            done.fail(failure);
        } else {
            done.resolve({});
        }
    }

    GstElement* build(const AudioFileSource& source) {
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        if (playbin == nullptr) {
            throw std::runtime_error("The GStreamer playbin element is missing");
        }
        // Turns the floating reference of a new element into one this state owns, which release()
        // gives back.
        gst_object_ref_sink(playbin);
        const QByteArray uri = QUrl::fromLocalFile(source.path).toEncoded();
        // These go through a C variable argument list, where nothing is converted to the
        // property's type: `volume` has to stay a double.
        g_object_set(playbin, "uri", uri.constData(), "flags", kPlayAudioOnly, "volume", volume,
                     nullptr);
        if (makeSink) {
            // Without a factory, or when it returns null, playbin picks the sink itself.
            if (GstElement* sink = makeSink()) {
                g_object_set(playbin, "audio-sink", sink, nullptr);
            }
        }
        watch(playbin);
        return playbin;
    }

    // Bus messages arrive on GStreamer threads; each is handed to the application thread and
    // finds this state there only while it is alive.
    void watch(GstElement* playbin) {
        GstBus* bus = gst_element_get_bus(playbin);
        // Takes the generation as it is now, so release() has to raise it before build() runs, not
        // after. The bus deletes the link together with the handler.
        auto* link = new Link{weak_from_this(), generation};
        gst_bus_set_sync_handler(bus, &State::onBusMessage, link,
                                 [](gpointer data) { delete static_cast<Link*>(data); });
        gst_object_unref(bus);
    }

    struct Link {
        std::weak_ptr<State> state;
        quint64 generation;
    };

    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        const auto* link = static_cast<Link*>(data);
        const auto type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR ||
            type == GST_MESSAGE_ASYNC_DONE) {
            // A reference of its own keeps the message alive until the queued call has run or is
            // discarded.
            MessageRef held(gst_message_ref(message), gst_message_unref);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state = link->state, generation = link->generation, held]() {
                    if (auto alive = state.lock(); alive && alive->generation == generation) {
                        alive->handle(held.get());
                    }
                },
                Qt::QueuedConnection);
        }
        // A handler that drops a message has to give up the bus's reference. Nothing reads this
        // bus, so messages left on it would pile up.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    void handle(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ASYNC_DONE:
                // Flushing seeks report ASYNC_DONE as well; with no start pending this does
                // nothing.
                settleStart();
                break;
            case GST_MESSAGE_EOS:
                finished();
                break;
            case GST_MESSAGE_ERROR:
                failed(errorText(message));
                break;
            default:
                break;
        }
    }

    void finished() {
        if (looping && pipeline != nullptr) {
            // The same pipeline goes on from 0, so the generation and `playing` stay as they are
            // and no completion is reported.
            gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                    static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH), 0);
            return;
        }
        // Comes first because the handler may start another playback, which a release after it
        // would tear down.
        release();
        if (completionHandler) {
            completionHandler();
        }
    }

    void failed(const QString& reason) {
        // Released before anyone hears of it: a caller that plays again at once keeps its new
        // playback.
        auto pending = std::exchange(starting, std::nullopt);
        release();
        // Taken out above, since release() would have completed it as a success. The failure goes
        // either to the waiting start or to the error handler, not to both.
        if (pending) {
            pending->fail(std::make_exception_ptr(std::runtime_error(reason.toStdString())));
        } else if (errorHandler) {
            errorHandler(reason);
        }
    }
};

GstAudioPlayer::GstAudioPlayer(SinkFactory makeSink) : state_(std::make_shared<State>()) {
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    state_->makeSink = std::move(makeSink);
}

GstAudioPlayer::~GstAudioPlayer() {
    state_->release();
}

void GstAudioPlayer::setLooping(bool looping) {
    state_->looping = looping;
}

void GstAudioPlayer::setVolume(double volume) {
    // Kept for later pipelines too; 1.5 is stored as 1.0 and -0.2 as 0.0.
    state_->volume = std::clamp(volume, 0.0, 1.0);
    if (state_->pipeline != nullptr) {
        g_object_set(state_->pipeline, "volume", state_->volume, nullptr);
    }
}

double GstAudioPlayer::volume() const {
    return state_->volume;
}

QCoro::Task<> GstAudioPlayer::play(AudioFileSource source, std::optional<double> volume) {
    if (volume) {
        setVolume(*volume);
    }
    co_await start(state_, std::move(source), GST_STATE_PLAYING);
}

QCoro::Task<> GstAudioPlayer::open(AudioFileSource source) {
    co_await start(state_, std::move(source), GST_STATE_PAUSED);
}

// Builds a pipeline for `source` and brings it to `target`; completes once it prerolled there
// (or was stopped first), fails when the file cannot be decoded.
QCoro::Task<> GstAudioPlayer::start(std::shared_ptr<State> state, AudioFileSource source,
                                    GstState target) {
    if (state->disposed) {
        co_return;
    }
    state->release();
    state->pipeline = state->build(source);
    AsyncDone started;
    // settleStart() settles this stored handle, while the coroutine awaits its own below.
    state->starting = started;
    // True before any sound is heard: isPlaying() tells what was asked for, not whether the
    // preroll is over.
    state->playing = target == GST_STATE_PLAYING;
    if (gst_element_set_state(state->pipeline, target) == GST_STATE_CHANGE_FAILURE) {
        // Nobody awaits the start that this settles; the caller learns of the failure from the
        // exception.
        state->release();
        throw std::runtime_error("Cannot play " + source.path.toStdString());
    }
    co_await started;
}

void GstAudioPlayer::pause() {
    if (state_->pipeline != nullptr) {
        gst_element_set_state(state_->pipeline, GST_STATE_PAUSED);
        state_->playing = false;
    }
}

void GstAudioPlayer::resume() {
    if (state_->pipeline != nullptr) {
        gst_element_set_state(state_->pipeline, GST_STATE_PLAYING);
        state_->playing = true;
    }
}

void GstAudioPlayer::stop() {
    state_->release();
}

void GstAudioPlayer::seek(std::chrono::milliseconds position) {
    if (state_->pipeline != nullptr) {
        // KEY_UNIT goes to a key unit near the position, so playback may resume slightly off it.
        // 2000 ms is passed on as 2000000000 ns.
        gst_element_seek_simple(
            state_->pipeline, GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
            std::chrono::duration_cast<std::chrono::nanoseconds>(position).count());
    }
}

std::optional<std::chrono::milliseconds> GstAudioPlayer::position() const {
    gint64 value = -1;
    const bool known = state_->pipeline != nullptr &&
                       gst_element_query_position(state_->pipeline, GST_FORMAT_TIME, &value);
    return toMilliseconds(known, value);
}

std::optional<std::chrono::milliseconds> GstAudioPlayer::duration() const {
    gint64 value = -1;
    const bool known = state_->pipeline != nullptr &&
                       gst_element_query_duration(state_->pipeline, GST_FORMAT_TIME, &value);
    return toMilliseconds(known, value);
}

bool GstAudioPlayer::isPlaying() const {
    return state_->playing;
}

void GstAudioPlayer::setCompletionHandler(std::function<void()> handler) {
    state_->completionHandler = std::move(handler);
}

void GstAudioPlayer::setErrorHandler(std::function<void(const QString&)> handler) {
    state_->errorHandler = std::move(handler);
}

QCoro::Task<> GstAudioPlayer::dispose() {
    // Set first, so a caller woken by the release below cannot start a new playback.
    state_->disposed = true;
    state_->completionHandler = {};
    state_->errorHandler = {};
    state_->release();
    co_return;
}

}  // namespace nembra
