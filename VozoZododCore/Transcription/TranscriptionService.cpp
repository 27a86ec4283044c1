#include "VozoZododCore/Transcription/TranscriptionService.h"

#include "RedaZav/Foundation/ZidiOnPool.h"
#include "RedaZav/Foundation/ZidiSettings.h"
#include "RedaZav/Foundation/ZidiTimerSource.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Process/ZidiBinaryLocator.h"
#include "RedaZav/Process/ZidiProcessRunner.h"
#include "VozoZododCore/TextProcessing/VoiceRegex.h"
#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"
#include "VozoZododCore/Transcription/PocketSphinxRecognizer_p.h"
#include "VozoZododCore/Transcription/TranscriptionService_p.h"
#include "VozoZododCore/Transcription/WavFileReader_p.h"

#include <QDir>
#include <QSettings>
#include <QUrl>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {


TranscriptionService::FileTranscription failed(TranscriptionFailure failure)
{
    return zidiUnexpected(std::move(failure));
}

// "~" or "~/…" at the start names the home folder; "~user" is left alone.
QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// A model is a regular file we can read: a folder or a FIFO would make the
// tool fail or wait forever.
bool isUsableModel(const QFileInfo &info)
{
    return info.isFile() && info.isReadable();
}

std::optional<QString> resolveWhisperModelPath(const QString &configuredPath,
                                               const std::optional<QString> &modelsDirectory)
{
    const QString trimmed = configuredPath.trimmed();
    if (!trimmed.isEmpty()) {
        const QFileInfo configured(expandTilde(trimmed));
        if (isUsableModel(configured))
            return configured.absoluteFilePath();
    }
    QStringList folders;
    if (modelsDirectory)
        folders << *modelsDirectory;
    folders << QStringLiteral("/opt/homebrew/share/whisper-cpp") << QStringLiteral("/usr/local/share/whisper-cpp");
    for (const QString &folder : std::as_const(folders)) {
        // Listing order, hidden entries included; FIFOs and sockets are not
        // listed as files at all.
        QDirIterator entries(folder, QDir::Files | QDir::Hidden);
        while (entries.hasNext()) {
            entries.next();
            const QFileInfo entry = entries.fileInfo();
            if (entry.fileName().startsWith(QLatin1String("ggml-"))
                && entry.suffix().compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0 && isUsableModel(entry))
                return entry.absoluteFilePath();
        }
    }
    return std::nullopt;
}

bool isWhisperCppKind(const QString &binaryName)
{
    return binaryName.contains(QLatin1String("whisper-cli")) || binaryName.contains(QLatin1String("whisper-cpp"));
}

QStringList whisperArguments(const QString &binaryName, const QString &model, const QString &wavPath,
                             VoiceLanguageMode language)
{
    const QString code = whisperLanguageCode(language);
    if (isWhisperCppKind(binaryName))
        return {QStringLiteral("-m"), model, QStringLiteral("-f"), wavPath, QStringLiteral("-l"), code,
                QStringLiteral("--no-timestamps"), QStringLiteral("--no-prints")};
    QStringList arguments{wavPath, QStringLiteral("--model"), model, QStringLiteral("--output_format"),
                          QStringLiteral("txt")};
    if (language != VoiceLanguageMode::automatic)
        arguments << QStringLiteral("--language") << code;
    return arguments;
}

// A segment's time stamp at the start of a line, as whisper prints it:
// "[hh:mm:ss.mmm --> hh:mm:ss.mmm]", or without the hours under an hour.
const VoiceRegex &timestampPattern()
{
    static const VoiceRegex pattern(
        uR"(^\s*\[(?:\d{2}:)?\d{2}:\d{2}[\.,]\d{3}\s*-->\s*(?:\d{2}:)?\d{2}:\d{2}[\.,]\d{3}\]\s*)");
    return pattern;
}

// The plain whisper tool's own status lines, printed on standard output
// before the segments when it detects the language itself.
bool isWhisperStatusLine(const QString &line)
{
    return line.startsWith(QLatin1String("Detecting language using up to "))
        || line.startsWith(QLatin1String("Detected language: "));
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029':
        return true;
    default:
        return false;
    }
}

} // namespace

TranscriptionService::TranscriptionService(ZidiTimerSource *timers, ChatCompletion chat)
    : m_timers(timers ? *timers : ZidiTimerSource::system())
    , m_timerContext(std::make_unique<QObject>())
    , m_chat(chat ? std::move(chat) : TranscriptionServicePrivate::defaultChatCompletion(m_timerContext.get()))
{
}

TranscriptionService::~TranscriptionService() = default;

SpeechAuthorizationStatus TranscriptionService::speechAuthorizationStatus()
{
    return SpeechAuthorizationStatus::authorized;
}

QFuture<bool> TranscriptionService::requestSpeechAuthorization()
{
    return QtFuture::makeReadyFuture(speechAuthorizationStatus() == SpeechAuthorizationStatus::authorized);
}

namespace {

using RecordingOutcome = ZidiExpected<TranscriptionService::RecordingTranscript, TranscriptionFailure>;

// PocketSphinx over a recording from `fromSeconds` on (the samples before
// it are read past); on a pool thread. Stops without a result once
// `cancelled` is set.
RecordingOutcome recogniseRecording(const QString &wavPath, double fromSeconds, const QStringList &contextualStrings,
                                    const std::atomic<bool> *cancelled)
{
    const auto stopped = [cancelled] { return cancelled && cancelled->load(std::memory_order_acquire); };
    auto opened = WavFileReader::open(wavPath);
    if (!opened)
        return zidiUnexpected(TranscriptionFailure(opened.error()));
    const std::unique_ptr<WavFileReader> reader = std::move(opened).value();
    if (reader->isEmpty())
        return TranscriptionService::RecordingTranscript{};
    QString error;
    auto recognizer = PocketSphinxRecognizer::create(contextualStrings, LiveAppleSpeechSession::maximumContextualStrings,
                                                     LiveAppleSpeechSession::maximumUtteranceSeconds, &error);
    if (!recognizer)
        return zidiUnexpected(TranscriptionFailure(
            TranscriptionError::recognizerUnavailable(QLatin1String(PocketSphinxRecognizer::localeIdentifier))));
    constexpr double rate = AudioFormatConverter::targetSampleRate;
    const auto skip = std::uint64_t(std::max(0.0, std::isfinite(fromSeconds) ? fromSeconds : 0.0) * rate);
    std::vector<float> samples(16000);
    std::uint64_t at = 0;
    while (const std::size_t count = reader->read(samples)) {
        if (stopped())
            return zidiUnexpected(TranscriptionFailure(ZidiProcessError::cancelled()));
        const std::size_t past = std::size_t(std::min<std::uint64_t>(count, skip > at ? skip - at : 0));
        at += count;
        if (past < count)
            recognizer->feed(std::span<const float>(samples.data() + past, count - past));
    }
    TranscriptionService::RecordingTranscript transcript;
    transcript.text = recognizer->finish();
    // On the whole recording's clock.
    const double offset = double(skip) / rate;
    for (SpeechTimeSpan span : recognizer->finishedSpans()) {
        span.startSeconds += offset;
        span.endSeconds += offset;
        transcript.spans.push_back(span);
    }
    return transcript;
}

} // namespace

QFuture<TranscriptionService::FileTranscription>
TranscriptionService::transcribeWAVWithAppleSpeech(const QString &wavPath, VoiceLanguageMode language,
                                                   const QStringList &contextualStrings) const
{
    if (!LiveAppleSpeechSession::supportsLanguage(language) || !PocketSphinxRecognizer::isAvailable())
        return QtFuture::makeReadyFuture(
            failed(TranscriptionError::recognizerUnavailable(speechLocaleIdentifier(language))));
    return zidiOnPool([wavPath, contextualStrings]() -> FileTranscription {
        RecordingOutcome heard = recogniseRecording(wavPath, 0.0, contextualStrings, nullptr);
        if (!heard)
            return failed(heard.error());
        return heard->text;
    });
}

QFuture<ZidiExpected<TranscriptionService::RecordingTranscript, TranscriptionFailure>>
TranscriptionService::transcribeRecordingFrom(const QString &wavPath, double fromSeconds, VoiceLanguageMode language,
                                              const QStringList &contextualStrings,
                                              std::shared_ptr<std::atomic<bool>> cancelled) const
{
    if (!LiveAppleSpeechSession::supportsLanguage(language) || !PocketSphinxRecognizer::isAvailable())
        return QtFuture::makeReadyFuture(RecordingOutcome(zidiUnexpected(
            TranscriptionFailure(TranscriptionError::recognizerUnavailable(speechLocaleIdentifier(language))))));
    return zidiOnPool([wavPath, fromSeconds, contextualStrings, cancelled]() {
        return recogniseRecording(wavPath, fromSeconds, contextualStrings, cancelled.get());
    });
}

WhisperEnvironmentStatus TranscriptionService::inspectWhisperEnvironment(
    const QString &configuredModelPath, const std::optional<QString> &modelsDirectory) const
{
    WhisperEnvironmentStatus status;
    for (const char *name : {"whisper-cli", "whisper-cpp", "whisper"}) {
        if (auto found = ZidiBinaryLocator::locate(QLatin1String(name))) {
            status.binaryURL = *found;
            status.binaryName = QFileInfo(*found).fileName();
            break;
        }
    }
    status.resolvedModelPath = resolveWhisperModelPath(configuredModelPath, modelsDirectory);
    return status;
}

QFuture<TranscriptionService::FileTranscription>
TranscriptionService::transcribeWithWhisperCLI(const QString &wavPath, VoiceLanguageMode language,
                                               const QString &configuredModelPath,
                                               const std::optional<QString> &modelsDirectory,
                                               std::shared_ptr<ZidiProcessCancellation> cancellation) const
{
    const WhisperEnvironmentStatus status = inspectWhisperEnvironment(configuredModelPath, modelsDirectory);
    if (!status.binaryURL)
        return QtFuture::makeReadyFuture(failed(TranscriptionError::whisperBinaryMissing()));
    if (!status.resolvedModelPath)
        return QtFuture::makeReadyFuture(failed(TranscriptionError::whisperModelMissing(configuredModelPath)));

    const QString binary = *status.binaryURL;
    const QStringList arguments = whisperArguments(*status.binaryName, *status.resolvedModelPath, wavPath, language);
    const bool plainWhisper = !isWhisperCppKind(*status.binaryName);
    auto token = cancellation ? std::move(cancellation) : std::make_shared<ZidiProcessCancellation>();

    // A tool that hangs must not leave dictation stuck: past the limit the
    // token stops it and the caller falls back to the live text. Reading the
    // header is quick (only a regular file is opened).
    double recordingSeconds = 0.0;
    if (auto reader = WavFileReader::open(wavPath))
        recordingSeconds = reader.value()->durationSeconds();
    const double limit = whisperTimeLimitSeconds(recordingSeconds);
    struct Watch
    {
        std::atomic<bool> finished{false};
        std::atomic<bool> timedOut{false};
    };
    const auto watch = std::make_shared<Watch>();
    // Shared so the pool task can hold it; the limit is dropped with it.
    const std::shared_ptr<ZidiTimer> limitTimer =
        m_timers.schedule(limit, m_timerContext.get(), [watch, weakToken = std::weak_ptr<ZidiProcessCancellation>(token)] {
            const auto alive = weakToken.lock();
            if (!alive || watch->finished.load())
                return;
            watch->timedOut.store(true);
            alive->cancel();
        });

    return zidiOnPool([=]() -> FileTranscription {
        // Held until the run is over; dropping it drops the limit.
        Q_UNUSED(limitTimer);

        ZidiProcessOptions options;
        options.captureFullStdout = true;
        options.cancellation = token;
        // The plain tool writes "<name>.txt" into its working folder: give it
        // a private one that goes away afterwards.
        std::optional<QTemporaryDir> workFolder;
        if (plainWhisper) {
            workFolder.emplace(QDir::tempPath() + QStringLiteral("/vozozodod-whisper-XXXXXX"));
            if (!workFolder->isValid())
                return failed(TranscriptionError::whisperFailed(workFolder->errorString()));
            options.workingDirectory = workFolder->path();
        }
        auto result = ZidiProcessRunner::run(binary, arguments, options);
        watch->finished.store(true);
        if (!result) {
            if (watch->timedOut.load() && result.error().kind == ZidiProcessError::Kind::Cancelled)
                return failed(TranscriptionError::whisperFailed(
                    zidiText(QStringLiteral("no answer within %1 seconds"), QStringLiteral("%1 saniye içinde yanıt yok"))
                        .arg(std::lround(limit))));
            return failed(result.error());
        }
        if (result->exitCode != 0)
            return failed(TranscriptionError::whisperFailed(result->stderrString().trimmed()));
        return cleanWhisperStdout(result->stdoutString());
    });
}

double TranscriptionService::whisperTimeLimitSeconds(double recordingSeconds)
{
    if (!std::isfinite(recordingSeconds))
        return minimumWhisperTimeLimitSeconds;
    // The upper clamp only keeps the timer's millisecond count in range.
    return std::clamp(10.0 * recordingSeconds, minimumWhisperTimeLimitSeconds, 1e6);
}

QString TranscriptionService::cleanWhisperStdout(const QString &output)
{
    const VoiceRegex &pattern = timestampPattern();
    QStringList kept;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i < output.size() && !isLineBreak(output[i]))
            continue;
        const QString line = output.mid(start, i - start).trimmed();
        start = i + 1;
        if (line.isEmpty())
            continue;
        if (isWhisperStatusLine(line))
            continue;
        const QString text = pattern.replaceAllLiteral(line, QString()).trimmed();
        if (text.isEmpty() || text == QLatin1String("[BLANK_AUDIO]") || text == QLatin1String("(silence)"))
            continue;
        kept.append(text);
    }
    return kept.join(QLatin1Char(' '));
}

namespace {

QString apiKeyOriginKey(ZidiAIProvider provider)
{
    return QStringLiteral("VoiceStudio/apiKeyOrigin/") + ZidiAIProviders::rawValue(provider);
}

// Where a configuration's requests go: its endpoint, or the provider's
// default endpoint when the configured one is no URL (as the client does).
QString effectiveOrigin(ZidiAIProvider provider, const QString &endpointURL)
{
    const QString origin = TranscriptionService::endpointOrigin(endpointURL);
    return origin.isEmpty() ? TranscriptionService::endpointOrigin(ZidiAIProviders::defaultEndpoint(provider)) : origin;
}

// Whether the key saved for the configuration's provider was saved for the
// server its requests go to. A local read: checked before any keyring trip.
bool keyOriginMatches(const ZidiAIConfig &config)
{
    const QString origin = effectiveOrigin(config.provider, config.endpointURL);
    return !origin.isEmpty() && ZidiSettings::open()->value(apiKeyOriginKey(config.provider)).toString() == origin;
}

} // namespace

QString TranscriptionService::endpointOrigin(const QString &endpointURL)
{
    const QUrl url(endpointURL.trimmed());
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

ZidiExpected<void, ZidiKeychainError> TranscriptionService::saveAPIKey(const QString &key, ZidiAIProvider provider,
                                                                       const QString &endpointURL)
{
    const QString account = ZidiAIProviders::rawValue(provider);
    const QString trimmed = key.trimmed();
    const std::unique_ptr<QSettings> settings = ZidiSettings::open();
    // The key's server stays recorded until the key is known to be gone: a
    // failed save or removal leaves the key that works in use.
    if (trimmed.isEmpty()) {
        if (auto removed = ZidiKeychainStore::remove(QLatin1String(keychainService), account); !removed)
            return removed;
        // Removal counts only once the item is really gone.
        const auto left = ZidiKeychainStore::lookup(QLatin1String(keychainService), account);
        if (!left || left->has_value()) {
            ZidiKeychainError error = left ? ZidiKeychainError{} : left.error();
            error.operation = ZidiKeychainError::Operation::remove;
            return zidiUnexpected(error);
        }
        settings->remove(apiKeyOriginKey(provider));
        settings->sync();
        return {};
    }
    const ZidiExpected<void, ZidiKeychainError> saved =
        ZidiKeychainStore::save(trimmed, QLatin1String(keychainService), account);
    if (saved) {
        settings->setValue(apiKeyOriginKey(provider), effectiveOrigin(provider, endpointURL));
        settings->sync();
    }
    return saved;
}

bool TranscriptionService::apiKeyOriginMatches(const ZidiAIConfig &config)
{
    return keyOriginMatches(config);
}

ZidiExpected<bool, ZidiKeychainError> TranscriptionService::checkAPIKeyFor(const ZidiAIConfig &config)
{
    // The origin first: the key is a round trip to the keyring (made at
    // every launch, mostly for a key never saved).
    if (!keyOriginMatches(config))
        return false;
    const auto key = ZidiKeychainStore::lookup(QLatin1String(keychainService), ZidiAIProviders::rawValue(config.provider));
    if (!key)
        return zidiUnexpected(key.error());
    return key->has_value() && !(*key)->trimmed().isEmpty();
}

std::optional<QString> TranscriptionService::loadAPIKey(ZidiAIProvider provider)
{
    return ZidiKeychainStore::load(QLatin1String(keychainService), ZidiAIProviders::rawValue(provider));
}

bool TranscriptionService::hasAPIKey(ZidiAIProvider provider)
{
    const auto key = loadAPIKey(provider);
    return key && !key->trimmed().isEmpty();
}

std::optional<QString> TranscriptionService::resolvedAPIKey(const ZidiAIConfig &config)
{
    // Only OpenAI takes the user's own key; the local server needs none and
    // the credits service signs in with the account instead. A catalog entry
    // or typed text may point the endpoint anywhere: the key goes only to the
    // server it was saved for.
    if (config.provider != ZidiAIProvider::openAI || !keyOriginMatches(config))
        return std::nullopt;
    const auto key = loadAPIKey(config.provider);
    if (!key || key->trimmed().isEmpty())
        return std::nullopt;
    return key->trimmed();
}
