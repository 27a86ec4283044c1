#include "VozoZododCore/Audio/AudioRecordStream_p.h"

#include "RedaZav/Foundation/ZidiTurnDeadline.h"
#include "RedaZav/Localization/ZidiText.h"
#include "ZidiBuildInfo.h"

#include <QLoggingCategory>

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcAudioStream, "vozozodod.audio.stream")

namespace {

constexpr const char *clientName = ZIDI_APP_NAME;
// The server's count of a stream is asked for again once it is this old.
constexpr pa_usec_t countEveryUsec = 100 * PA_USEC_PER_MSEC;

QString pulseError(int code)
{
    return QString::fromUtf8(pa_strerror(code));
}

QString serverUnreachable(const QString &reason)
{
    return zidiText(QStringLiteral("the sound server cannot be reached (%1).").arg(reason),
                    QStringLiteral("ses sunucusuna ulaşılamıyor (%1).").arg(reason));
}

QString noMicrophone()
{
    return zidiText(QStringLiteral("no microphone (recording source) is available."),
                    QStringLiteral("kullanılabilir mikrofon (kayıt kaynağı) yok."));
}

QString serverTimedOut()
{
    return zidiText(QStringLiteral("the sound server did not answer in time."),
                    QStringLiteral("ses sunucusu zamanında yanıt vermedi."));
}

// Owns a threaded main loop and one context. Every wait is bounded by a timer
// event on the loop itself, so a server that stops answering cannot hang us.
// The bound counts only the time the loop's thread, which reads the
// server's answer, could have run (ZidiTurnDeadline): on a busy machine our
// own thread may get no turn for seconds while the answer waits for it.
struct Connection
{
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    bool timedOut = false;
    // The bound of the wait running, if any; on the loop's thread (the
    // timer's) while the waiting one sleeps, both under the loop's lock.
    std::optional<ZidiTurnDeadline> deadline;
    // The loop's thread, which reads what the server sends; 0 until the
    // context first changed state (on that thread).
    std::atomic<pid_t> thread{0};

    ~Connection() { close(); }

    void close()
    {
        thread.store(0, std::memory_order_relaxed);
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        if (loop) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }

    static void signalLoop(pa_context *, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        // The first change (to connecting) comes on the caller's thread.
        if (pa_threaded_mainloop_in_thread(self->loop))
            self->thread.store(gettid(), std::memory_order_relaxed);
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void timerFired(pa_mainloop_api *, pa_time_event *event, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<Connection *>(userdata);
        // On the loop's thread: one started by this wait's connect is
        // counted from its start.
        if (!self->deadline->watches(gettid()))
            self->deadline->watchFromItsStart(gettid());
        // Run before the answers that came meanwhile are read: time our
        // thread had no turn only puts the limit off.
        if (const qint64 remaining = self->deadline->remainingMs(); remaining > 0) {
            pa_context_rttime_restart(self->context, event, pa_rtclock_now() + pa_usec_t(remaining) * PA_USEC_PER_MSEC);
            return;
        }
        self->timedOut = true;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    // With the loop locked: waits until `done()` holds or `timeoutMs` of the
    // loop thread's time passed.
    template <typename Done>
    bool waitLocked(int timeoutMs, Done done)
    {
        timedOut = false;
        deadline.emplace(timeoutMs, timeoutMs * AudioRecordStream::wallClockFactor);
        deadline->watch(thread.load(std::memory_order_relaxed));
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
        // On the monotonic clock, so a clock change cannot stretch the wait.
        pa_time_event *timer = pa_context_rttime_new(context, pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC,
                                                     &Connection::timerFired, this);
        if (!timer)
            return done();
        while (!done() && !timedOut)
            pa_threaded_mainloop_wait(loop);
        api->time_free(timer);
        return done();
    }

    // Connects; on failure returns the text to show.
    std::optional<QString> connect(int timeoutMs)
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return serverUnreachable(QStringLiteral("out of memory"));
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), clientName);
        if (!context)
            return serverUnreachable(QStringLiteral("out of memory"));
        pa_context_set_state_callback(context, &Connection::signalLoop, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return serverUnreachable(pulseError(pa_context_errno(context)));
        pa_threaded_mainloop_lock(loop);
        if (pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_unlock(loop);
            return serverUnreachable(QStringLiteral("no audio thread"));
        }
        const bool settled = waitLocked(timeoutMs, [this] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        const pa_context_state_t state = pa_context_get_state(context);
        const int error = pa_context_errno(context);
        pa_threaded_mainloop_unlock(loop);
        if (state == PA_CONTEXT_READY)
            return std::nullopt;
        return settled ? serverUnreachable(pulseError(error)) : serverTimedOut();
    }

    // With the loop locked: runs an operation to its end within the time.
    bool finishLocked(pa_operation *operation, int timeoutMs)
    {
        if (!operation)
            return false;
        const bool done = waitLocked(timeoutMs, [&] {
            return pa_operation_get_state(operation) != PA_OPERATION_RUNNING
                || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
        });
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return done && PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
    }
};

struct Lookup
{
    Connection *connection = nullptr;
    AudioRecordStream::ServerDefaults defaults;
    bool found = false;
    bool isMonitor = false;
    pa_sample_spec spec{};
    QByteArray monitorName;
};

void onServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *lookup = static_cast<Lookup *>(userdata);
    if (info) {
        lookup->defaults.reachable = true;
        lookup->defaults.defaultSourceName = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        lookup->defaults.defaultSinkName = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
    }
    pa_threaded_mainloop_signal(lookup->connection->loop, 0);
}

void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *lookup = static_cast<Lookup *>(userdata);
    if (eol == 0 && info && info->monitor_source_name)
        lookup->monitorName = info->monitor_source_name;
    if (eol != 0)
        pa_threaded_mainloop_signal(lookup->connection->loop, 0);
}

void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *lookup = static_cast<Lookup *>(userdata);
    if (eol == 0 && info) {
        lookup->found = true;
        lookup->isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        lookup->spec = info->sample_spec;
    }
    if (eol != 0)
        pa_threaded_mainloop_signal(lookup->connection->loop, 0);
}

} // namespace

struct AudioRecordStream::Impl
{
    Connection connection;
    pa_stream *stream = nullptr;
    QByteArray sourceName;
    pa_sample_spec sourceSpec{};
    bool opened = false;
    std::size_t frameBytes = 0;
    // Samples of one delivery as floats; grown to the largest delivery.
    std::vector<float> converted;
    std::size_t queueFrames = 0;
    // Bytes handed on since the stream started, holes included: the same
    // count as the server's index of what it recorded for the stream.
    std::int64_t deliveredBytes = 0;
    double bytesPerUsec = 0.0;
    // The server's count asked for and not yet answered; on the audio thread.
    pa_operation *countQuery = nullptr;
    DataCallback onData;
    FailureCallback onFailure;
    // Set on the audio thread when a failure was reported, and by stop().
    std::atomic<bool> finished = false;
    // The server's latest count of the stream (its write index, and when
    // it was taken, in microseconds of the system clock), for endAt()
    // on any thread; -1 before the first. Set on the audio thread.
    std::atomic<std::int64_t> countIndex = -1;
    std::atomic<std::int64_t> countAtUsec = 0;
    // Where delivery ends (endAt), in bytes of the stream; -1 while it
    // goes on. `onEnd` is set before it and read on the audio thread after.
    std::atomic<std::int64_t> endBytes = -1;
    std::function<void()> onEnd;
    bool endTold = false;

    void reportFailure(const QString &reason)
    {
        if (finished.exchange(true))
            return;
        qCWarning(lcAudioStream) << "record stream ended:" << reason;
        if (onFailure)
            onFailure(reason);
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        pa_threaded_mainloop_signal(self->connection.loop, 0);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            const int error = pa_context_errno(pa_stream_get_context(s));
            self->reportFailure(zidiText(QStringLiteral("the recording source went away (%1).").arg(pulseError(error)),
                                         QStringLiteral("kayıt kaynağı kayboldu (%1).").arg(pulseError(error))));
        }
    }

    static void onContextState(pa_context *c, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        pa_threaded_mainloop_signal(self->connection.loop, 0);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)) && self->stream)
            self->reportFailure(zidiText(QStringLiteral("the sound server went away (%1).")
                                             .arg(pulseError(pa_context_errno(c))),
                                         QStringLiteral("ses sunucusu kapandı (%1).")
                                             .arg(pulseError(pa_context_errno(c)))));
    }

    const float *toFloat(const std::int16_t *samples, std::size_t frames)
    {
        if (converted.size() < frames)
            converted.resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            converted[i] = float(samples[i]) / 32768.0f;
        return converted.data();
    }

    // What the server had recorded beyond what we were handed when it last
    // counted, and how long ago that was.
    AudioServerCount count(pa_stream *s) const
    {
        const pa_timing_info *info = pa_stream_get_timing_info(s);
        if (!info || info->write_index_corrupt)
            return AudioServerCount::unknown();
        return {(info->write_index - deliveredBytes) / std::int64_t(frameBytes),
                qint64(pa_timeval_age(&info->timestamp) / PA_USEC_PER_MSEC)};
    }

    void askForCount(pa_stream *s)
    {
        if (countQuery && pa_operation_get_state(countQuery) == PA_OPERATION_RUNNING)
            return;
        if (countQuery)
            pa_operation_unref(std::exchange(countQuery, nullptr));
        const pa_timing_info *info = pa_stream_get_timing_info(s);
        if (!info || pa_timeval_age(&info->timestamp) > countEveryUsec)
            countQuery = pa_stream_update_timing_info(s, nullptr, nullptr);
    }

    void forgetCountQuery()
    {
        if (!countQuery)
            return;
        pa_operation_cancel(countQuery);
        pa_operation_unref(std::exchange(countQuery, nullptr));
    }

    void noteCount(pa_stream *s)
    {
        const pa_timing_info *info = pa_stream_get_timing_info(s);
        if (!info || info->write_index_corrupt)
            return;
        countAtUsec.store(std::int64_t(pa_timeval_load(&info->timestamp)), std::memory_order_relaxed);
        countIndex.store(info->write_index, std::memory_order_release);
    }

    // Of a delivery of `bytes` starting at `deliveredBytes`, how many go
    // before the end asked for; tells the end once reached.
    std::size_t beforeEnd(std::size_t bytes)
    {
        const std::int64_t end = endBytes.load(std::memory_order_acquire);
        if (end < 0)
            return bytes;
        const std::int64_t room = std::max<std::int64_t>(end - deliveredBytes, 0);
        if (room >= std::int64_t(bytes) && room > 0)
            return bytes;
        if (!std::exchange(endTold, true) && onEnd)
            onEnd();
        return std::size_t(room);
    }

    static void onRead(pa_stream *s, std::size_t, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        self->noteCount(s);
        while (pa_stream_readable_size(s) > 0) {
            const void *data = nullptr;
            std::size_t peeked = 0;
            if (pa_stream_peek(s, &data, &peeked) < 0 || peeked == 0)
                break;
            const std::size_t bytes = self->beforeEnd(peeked);
            self->deliveredBytes += std::int64_t(peeked);
            const std::size_t frames = bytes / self->frameBytes;
            if (frames > 0 && self->onData && !self->finished.load(std::memory_order_relaxed))
                self->onData(data ? self->toFloat(static_cast<const std::int16_t *>(data), frames) : nullptr, frames,
                             self->count(s));
            pa_stream_drop(s);
        }
        self->askForCount(s);
    }
};

AudioRecordStream::AudioRecordStream() : m_impl(std::make_unique<Impl>()) {}

AudioRecordStream::~AudioRecordStream()
{
    stop();
}

AudioRecordStream::Format AudioRecordStream::format() const
{
    // A source the server cannot describe has no format to convert from.
    if (!pa_sample_spec_valid(&m_impl->sourceSpec))
        return {};
    return {double(deliveredRate), deliveredChannels};
}

std::size_t AudioRecordStream::serverQueueFrames() const
{
    return m_impl->queueFrames;
}

pid_t AudioRecordStream::readerThread() const
{
    return m_impl->connection.thread.load(std::memory_order_relaxed);
}

std::optional<QString> AudioRecordStream::open(Source source, int timeoutMs)
{
    stop();
    Impl &d = *m_impl;
    if (auto error = d.connection.connect(timeoutMs)) {
        d.connection.close();
        return error;
    }
    pa_threaded_mainloop_lock(d.connection.loop);
    Lookup lookup;
    lookup.connection = &d.connection;
    bool ok = d.connection.finishLocked(pa_context_get_server_info(d.connection.context, &onServerInfo, &lookup),
                                        timeoutMs);
    QString missing;
    if (ok && source == Source::DefaultSource) {
        d.sourceName = lookup.defaults.defaultSourceName.toUtf8();
        if (d.sourceName.isEmpty())
            missing = noMicrophone();
    } else if (ok) {
        const QByteArray sink = lookup.defaults.defaultSinkName.toUtf8();
        if (!sink.isEmpty())
            ok = d.connection.finishLocked(
                pa_context_get_sink_info_by_name(d.connection.context, sink.constData(), &onSinkInfo, &lookup),
                timeoutMs);
        d.sourceName = lookup.monitorName;
        if (d.sourceName.isEmpty())
            missing = zidiText(QStringLiteral("no sound output is available to record from."),
                               QStringLiteral("kaydedilecek ses çıkışı yok."));
    }
    if (ok && missing.isEmpty())
        ok = d.connection.finishLocked(pa_context_get_source_info_by_name(d.connection.context, d.sourceName.constData(),
                                                                          &onSourceInfo, &lookup),
                                       timeoutMs);
    // The server falls back to an output's monitor when it has no input at
    // all: that is no microphone.
    if (ok && missing.isEmpty() && source == Source::DefaultSource && lookup.isMonitor)
        missing = noMicrophone();
    if (ok && missing.isEmpty() && !lookup.found)
        missing = zidiText(QStringLiteral("the recording source \"%1\" is not available.").arg(QString::fromUtf8(d.sourceName)),
                           QStringLiteral("\"%1\" kayıt kaynağı kullanılamıyor.").arg(QString::fromUtf8(d.sourceName)));
    const bool contextGood = PA_CONTEXT_IS_GOOD(pa_context_get_state(d.connection.context));
    const int error = pa_context_errno(d.connection.context);
    pa_threaded_mainloop_unlock(d.connection.loop);

    if (!ok || !missing.isEmpty()) {
        d.connection.close();
        if (!missing.isEmpty())
            return missing;
        return contextGood ? serverTimedOut() : serverUnreachable(pulseError(error));
    }
    d.sourceSpec = lookup.spec;
    d.opened = true;
    return std::nullopt;
}

std::optional<QString> AudioRecordStream::start(DataCallback onData, FailureCallback onFailure, int fragmentMs,
                                                int timeoutMs)
{
    Impl &d = *m_impl;
    if (!d.opened || d.stream)
        return serverUnreachable(QStringLiteral("not connected"));
    // The server keeps what a client has not read yet in a queue of at most
    // 4 MiB, whatever the client asks for, and drops what comes once it is
    // full: 11 s of a 48 kHz stereo source as floats. Asked for in the
    // recording's own format (the server mixes the channels down and
    // resamples), the same queue holds over two minutes of a stalled
    // capture.
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = std::uint32_t(deliveredRate);
    spec.channels = std::uint8_t(deliveredChannels);
    if (!pa_sample_spec_valid(&d.sourceSpec))
        return serverUnreachable(QStringLiteral("invalid source format"));
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    d.frameBytes = pa_frame_size(&spec);
    d.bytesPerUsec = double(pa_bytes_per_second(&spec)) / double(PA_USEC_PER_SEC);
    d.deliveredBytes = 0;
    d.countIndex = -1;
    d.endBytes = -1;
    d.onEnd = nullptr;
    d.endTold = false;
    d.onData = std::move(onData);
    d.onFailure = std::move(onFailure);
    d.finished = false;

    pa_threaded_mainloop_lock(d.connection.loop);
    d.stream = pa_stream_new(d.connection.context, "Recording", &spec, &map);
    if (!d.stream) {
        const int error = pa_context_errno(d.connection.context);
        pa_threaded_mainloop_unlock(d.connection.loop);
        stop();
        return serverUnreachable(pulseError(error));
    }
    pa_context_set_state_callback(d.connection.context, &Impl::onContextState, &d);
    pa_stream_set_state_callback(d.stream, &Impl::onStreamState, &d);
    pa_stream_set_read_callback(d.stream, &Impl::onRead, &d);
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(pa_usec_to_bytes(pa_usec_t(fragmentMs) * PA_USEC_PER_MSEC, &spec));
    int result = pa_stream_connect_record(d.stream, d.sourceName.constData(), &attr, PA_STREAM_ADJUST_LATENCY);
    bool ready = false;
    bool settled = false;
    if (result == 0) {
        settled = d.connection.waitLocked(timeoutMs, [&] {
            const pa_stream_state_t state = pa_stream_get_state(d.stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        ready = pa_stream_get_state(d.stream) == PA_STREAM_READY;
    }
    if (ready) {
        // Full once a block more would not fit: the server pushes whole
        // blocks of at most a tile.
        const pa_buffer_attr *granted = pa_stream_get_buffer_attr(d.stream);
        const std::size_t tile = pa_context_get_tile_size(d.connection.context, &spec);
        d.queueFrames = granted && granted->maxlength > tile ? (granted->maxlength - tile) / d.frameBytes : 0;
        qCDebug(lcAudioStream) << "server record queue" << (granted ? granted->maxlength : 0) << "bytes, full at"
                               << d.queueFrames << "frames";
    }
    const int error = pa_context_errno(d.connection.context);
    pa_threaded_mainloop_unlock(d.connection.loop);
    if (ready)
        return std::nullopt;
    stop();
    return (result == 0 && !settled) ? serverTimedOut() : serverUnreachable(pulseError(error));
}

void AudioRecordStream::stop()
{
    Impl &d = *m_impl;
    d.finished = true;
    if (d.connection.loop) {
        pa_threaded_mainloop_lock(d.connection.loop);
        if (d.connection.context)
            pa_context_set_state_callback(d.connection.context, nullptr, nullptr);
        d.forgetCountQuery();
        if (d.stream) {
            pa_stream_set_state_callback(d.stream, nullptr, nullptr);
            pa_stream_set_read_callback(d.stream, nullptr, nullptr);
            pa_stream_disconnect(d.stream);
            pa_stream_unref(d.stream);
            d.stream = nullptr;
        }
        pa_threaded_mainloop_unlock(d.connection.loop);
    }
    // Stopping the loop joins its thread: no callback runs after this.
    d.connection.close();
    d.onData = nullptr;
    d.onFailure = nullptr;
    d.opened = false;
    d.queueFrames = 0;
}

bool AudioRecordStream::endAt(std::int64_t agoMs, std::function<void()> onEnd)
{
    Impl &d = *m_impl;
    const std::int64_t index = d.countIndex.load(std::memory_order_acquire);
    if (index < 0 || d.frameBytes == 0 || d.endBytes.load() >= 0)
        return false;
    timeval now{};
    pa_gettimeofday(&now);
    // From the count to the moment asked for, which may come before it.
    const double since = double(std::int64_t(pa_timeval_load(&now)) - d.countAtUsec.load(std::memory_order_relaxed)
                                - std::max<std::int64_t>(agoMs, 0) * std::int64_t(PA_USEC_PER_MSEC));
    const auto recorded = std::max<std::int64_t>(std::int64_t(double(index) + since * d.bytesPerUsec), 0);
    d.onEnd = std::move(onEnd);
    d.endBytes.store(recorded - recorded % std::int64_t(d.frameBytes), std::memory_order_release);
    return true;
}

AudioRecordStream::ServerDefaults AudioRecordStream::queryServerDefaults(int timeoutMs)
{
    Connection connection;
    Lookup lookup;
    lookup.connection = &connection;
    if (auto error = connection.connect(timeoutMs)) {
        lookup.defaults.error = *error;
        return lookup.defaults;
    }
    pa_threaded_mainloop_lock(connection.loop);
    bool ok = connection.finishLocked(pa_context_get_server_info(connection.context, &onServerInfo, &lookup), timeoutMs);
    const QByteArray source = lookup.defaults.defaultSourceName.toUtf8();
    if (ok && !source.isEmpty())
        ok = connection.finishLocked(
            pa_context_get_source_info_by_name(connection.context, source.constData(), &onSourceInfo, &lookup), timeoutMs);
    pa_threaded_mainloop_unlock(connection.loop);
    if (!ok)
        return {false, {}, {}, false, serverTimedOut()};
    lookup.defaults.defaultSourceIsMonitor = lookup.isMonitor;
    return lookup.defaults;
}
