#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"

#include "RedaZav/Process/ZidiProcessIdentity.h"
#include "VozoZododCore/Audio/AudioCaptureService.h"
#include "VozoZododCore/Transcription/PocketSphinxRecognizer_p.h"
#include "tests/VozoZododCore/Audio/AudioTestSupport.h"
#include "tests/VozoZododCore/Transcription/SpeechTestSupport.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiHeldThread.h"
#include "tests/support/ZidiProcessorPlacement.h"
#include "tests/support/ZidiSpeechFixtures.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <tuple>

#include <unistd.h>

Q_DECLARE_METATYPE(ZidiSpeechFixtures::Noise)

namespace {

// 20 ms at 16 kHz: what the capture hands over at a time.
constexpr std::size_t bufferSamples = 320;

struct Partials
{
    mutable std::mutex mutex;
    QStringList texts;

    LiveAppleSpeechSession::PartialCallback callback()
    {
        return [this](const QString &text) {
            std::lock_guard lock(mutex);
            texts.append(text);
        };
    }
    QStringList copy() const
    {
        std::lock_guard lock(mutex);
        return texts;
    }
};

// The finished sentences at the front of a text: up to its last sentence
// end (the guess after them has none).
QString finishedPart(const QString &text)
{
    const qsizetype end = std::max({text.lastIndexOf(u'.'), text.lastIndexOf(u'?'), text.lastIndexOf(u'!')});
    return text.left(end + 1);
}

QStringList sentences(const QString &text)
{
    static const QRegularExpression end(QStringLiteral(R"((?<=[.?!])\s+)"));
    return text.split(end, Qt::SkipEmptyParts);
}

void feed(LiveAppleSpeechSession &session, const std::vector<float> &samples)
{
    for (std::size_t at = 0; at < samples.size(); at += bufferSamples)
        session.appendAudioBuffer(
            std::span<const float>(samples).subspan(at, std::min(bufferSamples, samples.size() - at)));
}

// Whether `thread` comes to sleep (soon): a worker that a callback of the
// test's holds may still be on its way to its wait there, runnable, as a
// limit finds a worker waiting for a processor.
bool fallsAsleep(const std::atomic<pid_t> &thread)
{
    return QTest::qWaitFor([&thread] { return ZidiProcessIdentity::stateOf(thread.load()) == 'S'; }, 20000);
}

// Holds the session's worker inside its first partial callback until
// released, so a final text cannot arrive before the test lets it. Shared
// with the callback: the session does not wait for its worker to end.
struct HeldWorker : std::enable_shared_from_this<HeldWorker>
{
    QSemaphore entered;
    QSemaphore release;
    std::once_flag once;
    std::atomic<pid_t> thread{0}; // the worker, once it entered

    LiveAppleSpeechSession::PartialCallback callback()
    {
        return [self = shared_from_this()](const QString &) {
            std::call_once(self->once, [&self] {
                self->thread.store(gettid());
                self->entered.release();
                self->release.acquire();
            });
        };
    }
};

// Holds the session's worker inside each partial callback until the test
// lets it go on by one step (or lets it run with `runFree`): the test decides
// when the recogniser gets on. Shared with the callback, as HeldWorker.
struct SteppedWorker : std::enable_shared_from_this<SteppedWorker>
{
    QSemaphore entered;
    QSemaphore step;
    std::atomic<bool> free{false};
    std::atomic<pid_t> thread{0}; // the worker, once it entered

    LiveAppleSpeechSession::PartialCallback callback()
    {
        return [self = shared_from_this()](const QString &) {
            if (self->free.load())
                return;
            self->thread.store(gettid());
            self->entered.release();
            self->step.acquire();
        };
    }
    void runFree()
    {
        free.store(true);
        step.release(1 << 20);
    }
};

// The sessions' worker threads running now.
QList<pid_t> workers()
{
    return ZidiHeldThread::threadsNamed(getpid(), LiveAppleSpeechSession::workerThreadName);
}

// The worker thread of a session started since `before` was read (the
// session's threads then), once it runs; 0 when none shows.
pid_t workerStartedSince(const QList<pid_t> &before)
{
    pid_t found = 0;
    std::ignore = QTest::qWaitFor(
        [&] {
            for (const pid_t thread : workers()) {
                if (!before.contains(thread))
                    found = thread;
            }
            return found != 0;
        },
        20000);
    return found;
}

// The final text of a recognition handed `audio` at once, on a decoder from
// the pool (given back to it afterwards, as a session's worker does); the
// error when none could be loaded.
QString recognised(const std::vector<float> &audio)
{
    QString error;
    const auto recognizer = PocketSphinxRecognizer::create({}, 0, 30.0, &error);
    if (!recognizer)
        return error;
    recognizer->feed(audio);
    return recognizer->finish();
}

// As after a launch: the next recognition loads a decoder afresh, which
// starts from the mean kept in the data folder, none after this.
void launchWithoutAMean()
{
    PocketSphinxRecognizer::releaseIdleDecoders();
    QFile::remove(PocketSphinxRecognizer::storedMeanPath());
}

using ZidiSpeechFixtures::Noise;

} // namespace

class tst_LiveAppleSpeechSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void recognisesSpokenPhrases_data();
    void recognisesSpokenPhrases();
    void refusesLanguagesWithoutModel_data();
    void refusesLanguagesWithoutModel();
    void waiterLimits_data();
    void waiterLimits();
    void limitWaitsForALaggingRecogniser_data();
    void limitWaitsForALaggingRecogniser();
    void limitWaitsWhileTheRecogniserLoads();
    void limitWaitsForAStarvedRecogniser();
    void heldRecogniserIsLeftBehind();
    void finalBeforeFinishReturnsAtOnce();
    void cancelReleasesWaiter();
    void twoWaitersGetTheSameText();
    void destroyedWithTimerPending();
    void audioOutsideARunIsIgnored();
    void unusualInputNeverHangs_data();
    void unusualInputNeverHangs();
    void hintWordsKeepTheirForm_data();
    void hintWordsKeepTheirForm();
    void sentenceShape_data();
    void sentenceShape();
    void pronunciations_data();
    void pronunciations();
    void throughTheRealCapturePath();
    void quietAndDeepVoicesThroughTheRealCapturePath_data();
    void quietAndDeepVoicesThroughTheRealCapturePath();
    void storedMean_data();
    void storedMean();
    void firstUtteranceHeardAsTheNext_data();
    void firstUtteranceHeardAsTheNext();
    void sameAudioReadsTheSame_data();
    void sameAudioReadsTheSame();
    void nothingHeardLeavesTheDecoderAsItFound_data();
    void nothingHeardLeavesTheDecoderAsItFound();
    void roomNoiseAloneIsNoSpeech_data();
    void roomNoiseAloneIsNoSpeech();
    void noiseWhileListeningIsNoSpeech_data();
    void noiseWhileListeningIsNoSpeech();
    void soundsWhileListeningAreNoSpeech_data();
    void soundsWhileListeningAreNoSpeech();
    void voicedSoundsAreNoSpeech_data();
    void voicedSoundsAreNoSpeech();
    void speechOverNoiseIsTyped_data();
    void speechOverNoiseIsTyped();
    void quietAndDeepVoicesAreTyped_data();
    void quietAndDeepVoicesAreTyped();
    void firstAnswerAfterNoisesIsHeardRight_data();
    void firstAnswerAfterNoisesIsHeardRight();
    void whisperAfterDigitalSilenceIsTyped_data();
    void whisperAfterDigitalSilenceIsTyped();
    void whisperAfterEarlierDictationsIsTyped_data();
    void whisperAfterEarlierDictationsIsTyped();
    void whisperThroughASoundServerIsTyped_data();
    void whisperThroughASoundServerIsTyped();

private:
    std::vector<float> speech(const QString &text, const QString &voice = ZidiSpeechFixtures::englishVoice);
    // `seconds` of a noise at `dbfs`, from the start of one file of it.
    std::vector<float> noise(Noise kind, double dbfs, double seconds);
    // Heard on a decoder fresh from a launch, or (`warm`) one that has heard
    // speech: `audio` types nothing and leaves no mean for the next launch.
    void nothingTypedOrKept(const std::vector<float> &audio, bool warm);
    // Rows of noise at -44 and -50 dBFS, first after launch.
    static void noiseRows(std::initializer_list<Noise> kinds);
    // The noise over 4 s with two short gaps, from 1 s into a recording of
    // 6.5 s of a quiet microphone; empty when it could not be made.
    std::vector<float> noiseWhileListening(Noise kind, double noiseDb);
    // The noise of the row, while listening, types nothing and keeps nothing.
    void nothingTypedOfNoiseWhileListening();
    // The sentence spoken by Festival's voice (made once).
    std::vector<float> naturalSpeech(const QString &sentence);
    // The final text of the phrase fed at once to a session given `hints`.
    QString hear(const QString &phrase, const QStringList &hints = {});
    // `heard`, on a decoder fresh from a launch, typed as the stock decoder
    // reads the same samples; skipped where that reading is not `said`.
    void typedAsTheStockDecoderReads(const std::vector<float> &heard, const QString &said);

    QTemporaryDir m_dir;
    int m_fixtures = 0;
    QHash<QString, std::vector<float>> m_speech;
};

void tst_LiveAppleSpeechSession::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The recogniser keeps its cepstral mean in the data folder: this
    // binary's own, so what other tests heard does not reach it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    QVERIFY2(PocketSphinxRecognizer::isAvailable(), "the PocketSphinx English model is not installed");
    LiveAppleSpeechSession::preloadRecognizer();
}

// The phrase spoken; parts split by "|" follow each other after 1.5 s of
// silence.
std::vector<float> tst_LiveAppleSpeechSession::speech(const QString &text, const QString &voice)
{
    const QString key = voice + u':' + text;
    if (const auto cached = m_speech.constFind(key); cached != m_speech.constEnd())
        return *cached;
    std::vector<float> samples;
    for (const QString &part : text.split(u'|')) {
        const QString path = m_dir.filePath(QStringLiteral("speech-%1.wav").arg(++m_fixtures));
        if (!ZidiSpeechFixtures::makeSpeech(part, path, voice))
            return {};
        const auto wav = ZidiSpeechFixtures::readWav(path);
        if (!wav)
            return {};
        if (!samples.empty())
            samples.insert(samples.end(), 24000, 0.0f);
        samples.insert(samples.end(), wav->samples.begin(), wav->samples.end());
    }
    m_speech.insert(key, samples);
    return samples;
}

std::vector<float> tst_LiveAppleSpeechSession::noise(Noise kind, double dbfs, double seconds)
{
    return ZidiSpeechFixtures::noiseAtLevel(kind, m_dir.path(), dbfs, seconds);
}

void tst_LiveAppleSpeechSession::nothingTypedOrKept(const std::vector<float> &audio, bool warm)
{
    launchWithoutAMean();
    const QString meanPath = PocketSphinxRecognizer::storedMeanPath();
    if (warm) {
        QVERIFY(!recognised(speech(QStringLiteral("where is the station"))).isEmpty());
        QVERIFY(QFile::remove(meanPath));
    }
    QCOMPARE(recognised(audio), QString());
    QVERIFY(!QFile::exists(meanPath));
}

std::vector<float> tst_LiveAppleSpeechSession::naturalSpeech(const QString &sentence)
{
    const QString key = QStringLiteral("festival:") + sentence;
    if (const auto cached = m_speech.constFind(key); cached != m_speech.constEnd())
        return *cached;
    const QString path = m_dir.filePath(QStringLiteral("speech-%1.wav").arg(++m_fixtures));
    if (!ZidiSpeechFixtures::makeNaturalSpeech(sentence, path))
        return {};
    const auto wav = ZidiSpeechFixtures::readWav(path);
    if (!wav)
        return {};
    m_speech.insert(key, wav->samples);
    return wav->samples;
}

QString tst_LiveAppleSpeechSession::hear(const QString &phrase, const QStringList &hints)
{
    const std::vector<float> samples = speech(phrase);
    LiveAppleSpeechSession session;
    if (samples.empty() || !session.start(VoiceLanguageMode::english, hints, [](const QString &) {}))
        return {};
    feed(session, samples);
    QFuture<QString> final = session.finishAndAwaitFinalText(30);
    if (!QTest::qWaitFor([&] { return final.isFinished(); }, SpeechTest::finalTextWaitMs))
        return {};
    return final.result();
}

void tst_LiveAppleSpeechSession::typedAsTheStockDecoderReads(const std::vector<float> &heard, const QString &said)
{
    const QString path = m_dir.filePath(QStringLiteral("voice-%1.wav").arg(++m_fixtures));
    QVERIFY(ZidiSpeechFixtures::writeWav(path, heard));
    const std::optional<QString> stock = ZidiSpeechFixtures::stockReading(path);
    QVERIFY(stock);
    launchWithoutAMean();
    const QString text = recognised(heard);
    const QString readings = QStringLiteral("the stock decoder reads \"%1\"; ours: \"%2\"").arg(*stock, text);
    qInfo().noquote() << readings;
    if (SpeechTest::words(*stock) != SpeechTest::words(said))
        QSKIP(qPrintable(readings));
    QCOMPARE(text, PocketSphinxRecognizer::shapedSentence(*stock, true));
}

void tst_LiveAppleSpeechSession::recognisesSpokenPhrases_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::newRow("fox") << QStringLiteral("the quick brown fox jumps over the lazy dog");
    QTest::newRow("station") << QStringLiteral("where is the station");
    QTest::newRow("weather") << QStringLiteral("the weather is nice today so we can walk to the park");
    // Two sentences with a long pause: the text of the first utterance is
    // committed and the second one follows it.
    QTest::newRow("pause") << QStringLiteral("open the front door|close the kitchen window");
}

void tst_LiveAppleSpeechSession::recognisesSpokenPhrases()
{
    QFETCH(QString, phrase);
    const std::vector<float> samples = speech(phrase);
    QVERIFY(!samples.empty());

    Partials partials;
    LiveAppleSpeechSession session;
    const auto started = session.start(VoiceLanguageMode::english, {}, partials.callback());
    QVERIFY(started);
    QCOMPARE(started.value(), true);
    feed(session, samples);
    QFuture<QString> final = session.finishAndAwaitFinalText(60);
    QTRY_VERIFY_WITH_TIMEOUT(final.isFinished(), SpeechTest::finalTextWaitMs);

    const QString text = final.result();
    QVERIFY2(SpeechTest::sharedWordRatio(QString(phrase).replace(u'|', u' '), text) >= 0.5, qPrintable(text));
    QVERIFY2(!SpeechTest::hasDecoderMarkers(text), qPrintable(text));
    QCOMPARE(session.currentTranscript(), text);
    // One sentence per utterance: each part said after a pause is its own,
    // capitalised and closed, and known to be said where its speech is.
    const QStringList said = sentences(text);
    QCOMPARE(said.size(), phrase.count(u'|') + 1);
    const std::vector<std::pair<double, double>> stretches = AudioTest::speechStretches(samples);
    QCOMPARE(qsizetype(stretches.size()), said.size());
    for (qsizetype i = 0; i < said.size(); ++i) {
        QVERIFY2(said.at(i).front().isUpper(), qPrintable(text));
        QVERIFY2(said.at(i).endsWith(u'.'), qPrintable(text));
        const std::optional<SpeechTimeSpan> span = session.finishedSpan(std::size_t(i));
        QVERIFY(span);
        const QString times = QStringLiteral("%1-%2 heard, %3-%4 spoken")
                                  .arg(span->startSeconds)
                                  .arg(span->endSeconds)
                                  .arg(stretches.at(std::size_t(i)).first)
                                  .arg(stretches.at(std::size_t(i)).second);
        QVERIFY2(std::abs(span->startSeconds - stretches.at(std::size_t(i)).first) <= 0.5, qPrintable(times));
        QVERIFY2(std::abs(span->endSeconds - stretches.at(std::size_t(i)).second) <= 0.7, qPrintable(times));
    }
    QVERIFY(!session.finishedSpan(std::size_t(said.size())));
    // The partials grow towards the final text, which is reported last; a
    // finished sentence is never rewritten by a later partial.
    const QStringList seen = partials.copy();
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last(), text);
    for (qsizetype i = 1; i < seen.size(); ++i)
        QVERIFY2(seen[i].startsWith(finishedPart(seen[i - 1])), qPrintable(seen[i - 1] + u" → " + seen[i]));
}

void tst_LiveAppleSpeechSession::refusesLanguagesWithoutModel_data()
{
    QTest::addColumn<VoiceLanguageMode>("language");
    QTest::addColumn<QString>("locale");
    QTest::newRow("turkish") << VoiceLanguageMode::turkish << QStringLiteral("tr-TR");
}

void tst_LiveAppleSpeechSession::refusesLanguagesWithoutModel()
{
    QFETCH(VoiceLanguageMode, language);
    QFETCH(QString, locale);
    LiveAppleSpeechSession session;
    const auto started = session.start(language, {}, [](const QString &) {});
    QVERIFY(!started);
    QCOMPARE(started.error(), TranscriptionError::recognizerUnavailable(locale));
    QVERIFY(started.error().description(ZidiLanguage::en).contains(QStringLiteral("PocketSphinx")));
    QVERIFY(started.error().description(ZidiLanguage::tr).startsWith(locale));
    // Idle: audio is ignored and the final text is empty at once.
    session.appendAudioBuffer(std::vector<float>(3200, 0.5f));
    QFuture<QString> final = session.finishAndAwaitFinalText(0);
    QVERIFY(final.isFinished());
    QCOMPARE(final.result(), QString());
}

void tst_LiveAppleSpeechSession::waiterLimits_data()
{
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("expected"); // seconds the wait lasts
    QTest::newRow("zero waits the floor") << 0.0 << 0.2;
    QTest::newRow("negative") << -3.0 << 0.2;
    QTest::newRow("not a number") << std::nan("") << 0.2;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0.2;
    QTest::newRow("dictation stop") << 2.2 << 2.2;
    QTest::newRow("far beyond any timer") << 1e300 << 1e6;
}

void tst_LiveAppleSpeechSession::waiterLimits()
{
    QFETCH(double, limit);
    QFETCH(double, expected);
    const std::vector<float> samples = speech(QStringLiteral("hello there my friend"));
    ZidiFakeClock clock;
    const auto held = std::make_shared<HeldWorker>();
    LiveAppleSpeechSession session(&clock);
    QVERIFY(session.start(VoiceLanguageMode::english, {}, held->callback()));
    feed(session, samples);
    QVERIFY(held->entered.tryAcquire(1, 20000));
    QVERIFY(fallsAsleep(held->thread));

    QFuture<QString> final = session.finishAndAwaitFinalText(limit);
    clock.advance(expected * 0.95);
    QVERIFY(!final.isFinished());
    // The limit runs out before the worker gets on: the newest partial text.
    const QString partial = session.currentTranscript();
    QVERIFY(!partial.isEmpty());
    clock.advance(expected * 0.1);
    QVERIFY(final.isFinished());
    QCOMPARE(final.result(), partial);
    held->release.release();
}

void tst_LiveAppleSpeechSession::limitWaitsForALaggingRecogniser_data()
{
    QTest::addColumn<double>("limit");
    QTest::addColumn<int>("limits"); // limits that run out while the recogniser gets on
    QTest::addColumn<bool>("catchesUp"); // the recogniser finishes after them
    QTest::newRow("catches up") << 2.2 << 1 << true;
    // A starved process: well past a minute and more, it still gets on.
    QTest::newRow("catches up after minutes") << 30.0 << 4 << true;
    QTest::newRow("stalls after getting on") << 2.2 << 1 << false;
}

// On a busy machine the recogniser may still be working through the words
// spoken before the stop when the limit runs out: while it gets on, the wait
// goes on, however long, and the final text has every word, never the
// partial text of the moment; once it stops getting on for a whole limit,
// the newest partial text is given, as before.
void tst_LiveAppleSpeechSession::limitWaitsForALaggingRecogniser()
{
    QFETCH(double, limit);
    QFETCH(int, limits);
    QFETCH(bool, catchesUp);
    const QString phrase = QStringLiteral("please send the quarterly report to the whole team before noon today|"
                                          "the weather is nice today so we can walk to the park");
    const std::vector<float> samples = speech(phrase);
    QVERIFY(!samples.empty());

    ZidiFakeClock clock;
    const auto worker = std::make_shared<SteppedWorker>();
    LiveAppleSpeechSession session(&clock);
    // Let go before the session waits for its worker, also when a check fails.
    const auto letGo = qScopeGuard([&] { worker->runFree(); });
    QVERIFY(session.start(VoiceLanguageMode::english, {}, worker->callback()));
    feed(session, samples);
    QVERIFY(worker->entered.tryAcquire(1, 20000));

    QFuture<QString> final = session.finishAndAwaitFinalText(limit);
    for (int i = 0; i < limits; ++i) {
        // The recogniser gets on by one more step within each limit.
        worker->step.release();
        QVERIFY(worker->entered.tryAcquire(1, 20000));
        clock.advance(limit + 0.1);
        QVERIFY2(!final.isFinished(), qPrintable(QStringLiteral("given up after %1 limits").arg(i + 1)));
    }
    const QString partial = session.currentTranscript();

    if (catchesUp) {
        worker->runFree();
        QTRY_VERIFY_WITH_TIMEOUT(final.isFinished(), 30000);
        // The recogniser's own final text: every utterance finished.
        QVERIFY2(final.result().endsWith(u'.'), qPrintable(final.result()));
        QCOMPARE(sentences(final.result()).size(), 2);
        QVERIFY2(final.result().size() >= partial.size(), qPrintable(partial + u" → " + final.result()));
        QCOMPARE(session.currentTranscript(), final.result());
        QVERIFY(!session.recognizerStalled());
    } else {
        QVERIFY(fallsAsleep(worker->thread));
        clock.advance(limit + 0.1);
        QVERIFY(final.isFinished());
        QCOMPARE(final.result(), partial);
        QVERIFY(session.recognizerStalled());
    }
}

// A stop soon after the start on a busy machine: the recogniser may still be
// loading when the limit runs out, and again and again after it. The words
// are already in the ring and are heard once it has loaded, not lost to an
// empty text.
void tst_LiveAppleSpeechSession::limitWaitsWhileTheRecogniserLoads()
{
    const QString phrase = QStringLiteral("please send the quarterly report to the whole team before noon today");
    const std::vector<float> samples = speech(phrase);
    QVERIFY(!samples.empty());
    // No decoder waits in the pool: the session loads its own.
    PocketSphinxRecognizer::releaseIdleDecoders();

    ZidiFakeClock clock;
    LiveAppleSpeechSession session(&clock);
    const QList<pid_t> before = workers();
    QVERIFY(session.start(VoiceLanguageMode::english, {}, {}));
    const pid_t worker = workerStartedSince(before);
    QVERIFY(worker);
    feed(session, samples);
    QFuture<QString> final = session.finishAndAwaitFinalText(2.2);
    // Loading takes far longer than these ticks: each one finds the worker
    // still in the recogniser, none in a callback of ours, and at work
    // since the last tick (as in the real time of a limit).
    for (int limit = 0; limit < 20 && !final.isFinished(); ++limit) {
        const qint64 worked = ZidiHeldThread::processorTime(getpid(), worker);
        QTRY_VERIFY_WITH_TIMEOUT(final.isFinished() || ZidiHeldThread::processorTime(getpid(), worker) != worked,
                                 20000);
        clock.advance(2.3);
    }
    QTRY_VERIFY_WITH_TIMEOUT(final.isFinished(), 60000);
    // The recogniser's own final text: words heard, every utterance finished.
    QVERIFY2(SpeechTest::sharedWordRatio(phrase, final.result()) > 0, qPrintable(final.result()));
    QVERIFY2(final.result().endsWith(u'.'), qPrintable(final.result()));
}

// One processor shared with busy programs, or the app at a low priority:
// the recogniser's thread is runnable but gets no turn for seconds, here
// on a processor a thread of real-time priority keeps busy beside it. A
// limit that runs out meanwhile, with nothing decoded and no processor time
// since its start, waits on, however many do: the worker waits on the
// machine, not on something that never comes. Once it has the processor
// again, the final text is its own, every utterance finished.
void tst_LiveAppleSpeechSession::limitWaitsForAStarvedRecogniser()
{
    using namespace ZidiProcessorPlacement;
    const QString phrase = QStringLiteral("please send the quarterly report to the whole team before noon today");
    const std::vector<float> samples = speech(phrase);
    QVERIFY(!samples.empty());
    const std::vector<int> processors = allowedProcessors();
    QVERIFY(!processors.empty());
    // This thread keeps off the starved processor, so the limits run.
    if (processors.size() < 2)
        QSKIP("one processor: nothing would run beside the busy thread");
    QVERIFY(pinThisThread({processors.begin() + 1, processors.end()}));
    const auto everywhere = qScopeGuard([&processors] { pinThisThread(processors); });

    ZidiFakeClock clock;
    LiveAppleSpeechSession session(&clock);
    const QList<pid_t> before = workers();
    QVERIFY(session.start(VoiceLanguageMode::english, {}, {}));
    const pid_t worker = workerStartedSince(before);
    QVERIFY(worker);
    Hog hog;
    if (!hog.start(processors.front()))
        QSKIP("a real-time priority is refused here");
    QVERIFY(pinThread(worker, {processors.front()}));
    feed(session, samples);
    QFuture<QString> final = session.finishAndAwaitFinalText(2.2);

    // Each limit runs out; some while the worker, runnable, had no turn
    // since the last (as a tenth of a second without one shows).
    int starved = 0;
    for (int limit = 0; limit < 100 && starved < 3 && !final.isFinished(); ++limit) {
        const qint64 worked = ZidiHeldThread::processorTime(getpid(), worker);
        QTest::qWait(100);
        if (ZidiHeldThread::processorTime(getpid(), worker) == worked
            && ZidiProcessIdentity::stateOf(worker) == 'R')
            ++starved;
        clock.advance(2.3);
        QVERIFY2(!session.recognizerStalled(), qPrintable(QStringLiteral("given up after %1 limits").arg(limit + 1)));
    }
    QVERIFY2(starved > 0 || final.isFinished(), "the worker was never without a turn");
    hog.stop();
    // However slowly it went on, it was never given up on.
    for (int limit = 0; limit < 200 && !final.isFinished(); ++limit) {
        QTest::qWait(100);
        clock.advance(2.3);
    }
    QTRY_VERIFY_WITH_TIMEOUT(final.isFinished(), SpeechTest::finalTextWaitMs);
    QVERIFY(!session.recognizerStalled());
    QVERIFY2(SpeechTest::sharedWordRatio(phrase, final.result()) > 0, qPrintable(final.result()));
    QVERIFY2(final.result().endsWith(u'.'), qPrintable(final.result()));
}

// A recogniser whose thread is held still (a stalled decoder; here traced, as
// a debugger holds it) makes no progress at all: the stop's limit gives the
// newest text at once, however long the catch-up bound; the session is
// destroyed without waiting for that thread; the next session hears with
// another decoder meanwhile; and the held thread, once let go, ends on its
// own without touching what the session freed, its decoder lent to no one.
void tst_LiveAppleSpeechSession::heldRecogniserIsLeftBehind()
{
    const QString phrase = QStringLiteral("please send the quarterly report to the whole team before noon today");
    const std::vector<float> samples = speech(phrase);
    QVERIFY(!samples.empty());
    const std::vector<float> next = speech(QStringLiteral("where is the station"));
    QVERIFY(!next.empty());
    // Each session loads a decoder of its own, so the pool's count below
    // tells whose came back.
    PocketSphinxRecognizer::releaseIdleDecoders();

    ZidiFakeClock clock;
    ZidiHeldThread held;
    QFuture<QString> final;
    QString partial;
    {
        auto partials = std::make_shared<Partials>();
        LiveAppleSpeechSession session(&clock);
        const QList<pid_t> before = workers();
        QVERIFY(session.start(VoiceLanguageMode::english, {},
                              [partials](const QString &text) { partials->callback()(text); }));
        const pid_t worker = workerStartedSince(before);
        QVERIFY(worker);
        // Held while it works through the first half; the rest waits in its ring.
        const auto half = std::span<const float>(samples).first(samples.size() / 2);
        feed(session, std::vector<float>(half.begin(), half.end()));
        QTRY_VERIFY_WITH_TIMEOUT(!session.currentTranscript().isEmpty(), SpeechTest::finalTextWaitMs);
        QVERIFY(held.hold(getpid(), worker));
        feed(session, std::vector<float>(samples.begin() + std::ptrdiff_t(half.size()), samples.end()));
        partial = session.currentTranscript();

        final = session.finishAndAwaitFinalText(2.2);
        clock.advance(2.3);
        QVERIFY(final.isFinished());
        QCOMPARE(final.result(), partial);
        QVERIFY(session.recognizerStalled());
        QVERIFY(held.isHeld());
    }
    // The session is gone; its worker is still held, not waited for.
    QVERIFY(held.isHeld());

    {
        LiveAppleSpeechSession session(&clock);
        QVERIFY(session.start(VoiceLanguageMode::english, {}, {}));
        feed(session, next);
        QFuture<QString> heard = session.finishAndAwaitFinalText(30);
        QTRY_VERIFY_WITH_TIMEOUT(heard.isFinished(), SpeechTest::finalTextWaitMs);
        QVERIFY2(SpeechTest::sharedWordRatio(QStringLiteral("where is the station"), heard.result()) >= 0.5,
                 qPrintable(heard.result()));
        QVERIFY(!session.recognizerStalled());
        QVERIFY(held.isHeld());
    }
    QCOMPARE(PocketSphinxRecognizer::idleDecoders(), std::size_t(1));

    QVERIFY(held.release());
    QTRY_VERIFY_WITH_TIMEOUT(held.hasEnded(), 20000);
    // Its decoder, given up on, was freed rather than lent again.
    QCOMPARE(PocketSphinxRecognizer::idleDecoders(), std::size_t(1));
    QCOMPARE(final.result(), partial);
}

void tst_LiveAppleSpeechSession::finalBeforeFinishReturnsAtOnce()
{
    ZidiFakeClock clock;
    LiveAppleSpeechSession session(&clock);
    QVERIFY(session.start(VoiceLanguageMode::english, {}, [](const QString &) {}));
    feed(session, speech(QStringLiteral("good morning")));
    QFuture<QString> first = session.finishAndAwaitFinalText(30);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), SpeechTest::finalTextWaitMs);
    QCOMPARE(clock.pendingCount(), 1);

    QFuture<QString> again = session.finishAndAwaitFinalText(30);
    QVERIFY(again.isFinished());
    QCOMPARE(again.result(), first.result());
    QCOMPARE(clock.pendingCount(), 1); // no second timer
}

void tst_LiveAppleSpeechSession::cancelReleasesWaiter()
{
    ZidiFakeClock clock;
    const auto held = std::make_shared<HeldWorker>();
    LiveAppleSpeechSession session(&clock);
    QVERIFY(session.start(VoiceLanguageMode::english, {}, held->callback()));
    feed(session, speech(QStringLiteral("turn on the lights")));
    QVERIFY(held->entered.tryAcquire(1, 20000));

    QFuture<QString> final = session.finishAndAwaitFinalText(2.2);
    QVERIFY(!final.isFinished());
    const QString partial = session.currentTranscript();
    session.cancel();
    QVERIFY(final.isFinished());
    QCOMPARE(final.result(), partial);
    held->release.release();
    // The text stays readable after a cancel.
    QCOMPARE(session.currentTranscript(), partial);
    clock.advance(10); // the late limit resumes nobody
}

void tst_LiveAppleSpeechSession::twoWaitersGetTheSameText()
{
    ZidiFakeClock clock;
    const auto held = std::make_shared<HeldWorker>();
    LiveAppleSpeechSession session(&clock);
    QVERIFY(session.start(VoiceLanguageMode::english, {}, held->callback()));
    feed(session, speech(QStringLiteral("call my sister tonight")));
    QVERIFY(held->entered.tryAcquire(1, 20000));
    // Still on its way into the wait, a worker is runnable and waited for.
    QVERIFY(fallsAsleep(held->thread));

    QFuture<QString> first = session.finishAndAwaitFinalText(1.5);
    QFuture<QString> second = session.finishAndAwaitFinalText(2.2);
    QVERIFY(!first.isFinished());
    QVERIFY(!second.isFinished());
    // The first limit resolves both waiters.
    clock.advance(1.6);
    QVERIFY(first.isFinished());
    QVERIFY(second.isFinished());
    QCOMPARE(first.result(), second.result());
    QVERIFY(!first.result().isEmpty());
    held->release.release();
}

void tst_LiveAppleSpeechSession::destroyedWithTimerPending()
{
    ZidiFakeClock clock;
    QFuture<QString> final;
    {
        const auto held = std::make_shared<HeldWorker>();
        LiveAppleSpeechSession session(&clock);
        QVERIFY(session.start(VoiceLanguageMode::english, {}, held->callback()));
        feed(session, speech(QStringLiteral("where is the station")));
        QVERIFY(held->entered.tryAcquire(1, 20000));
        final = session.finishAndAwaitFinalText(1.5);
        QVERIFY(!final.isFinished());
        held->release.release();
    }
    // Destruction released the waiter; the timer then finds no session.
    QVERIFY(final.isFinished());
    QCOMPARE(clock.pendingCount(), 0);
    clock.advance(10);
}

void tst_LiveAppleSpeechSession::audioOutsideARunIsIgnored()
{
    ZidiFakeClock clock;
    Partials partials;
    LiveAppleSpeechSession session(&clock);
    const std::vector<float> samples = speech(QStringLiteral("this should not be heard"));
    feed(session, samples); // before start
    QVERIFY(session.start(VoiceLanguageMode::english, {}, partials.callback()));
    QFuture<QString> final = session.finishAndAwaitFinalText(30);
    feed(session, samples); // after the end
    QTRY_VERIFY_WITH_TIMEOUT(final.isFinished(), SpeechTest::finalTextWaitMs);
    QCOMPARE(final.result(), QString());
}

void tst_LiveAppleSpeechSession::unusualInputNeverHangs_data()
{
    QTest::addColumn<QStringList>("contextualStrings");
    QTest::addColumn<int>("nanSamples");
    QStringList many;
    for (int i = 0; i < 81; ++i)
        many << QStringLiteral("Zorblax%1 Quintavex").arg(QChar(u'A' + i % 26));
    QTest::newRow("81 hints") << many << 0;
    QTest::newRow("empty hints") << QStringList{QString(), QStringLiteral("   "), QStringLiteral("!!!")} << 0;
    QTest::newRow("10000-character hint") << QStringList{QString(10000, u'x')} << 0;
    QTest::newRow("long hint of words") << QStringList{QStringLiteral("github ").repeated(1400)} << 0;
    QTest::newRow("non-ascii hint") << QStringList{QStringLiteral("İstanbul çağrı 東京")} << 0;
    QTest::newRow("not-a-number samples") << QStringList{} << 16000;
}

void tst_LiveAppleSpeechSession::unusualInputNeverHangs()
{
    QFETCH(QStringList, contextualStrings);
    QFETCH(int, nanSamples);
    std::vector<float> samples(std::size_t(nanSamples), std::numeric_limits<float>::quiet_NaN());
    const QString phrase = QStringLiteral("where is the station");
    const std::vector<float> spoken = speech(phrase);
    samples.insert(samples.end(), spoken.begin(), spoken.end());
    // Samples far outside ±1 are clamped, not wrapped.
    samples.insert(samples.end(), 800, 40.0f);

    LiveAppleSpeechSession session;
    QVERIFY(session.start(VoiceLanguageMode::english, contextualStrings, [](const QString &) {}));
    feed(session, samples);
    QFuture<QString> final = session.finishAndAwaitFinalText(30);
    QTRY_VERIFY_WITH_TIMEOUT(final.isFinished(), SpeechTest::finalTextWaitMs);
    QVERIFY2(SpeechTest::sharedWordRatio(phrase, final.result()) >= 0.5, qPrintable(final.result()));
}

void tst_LiveAppleSpeechSession::hintWordsKeepTheirForm_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QStringList>("hints");
    QTest::addColumn<QString>("written");
    // In no dictionary; as hints they are spelled from two known words and
    // can then be heard, and are written as the hint writes them.
    QTest::newRow("joined name") << QStringLiteral("we need a skyrope") << QStringList{QStringLiteral("Skyrope Inc.")}
                                 << QStringLiteral("Skyrope");
    QTest::newRow("inner capitals") << QStringLiteral("open a ticket in zendesk")
                                    << QStringList{QStringLiteral("ZenDesk")} << QStringLiteral("ZenDesk");
    // The word is known from the first row: the newest hint's form wins.
    QTest::newRow("form changed") << QStringLiteral("we need a skyrope") << QStringList{QStringLiteral("SkyRope")}
                                  << QStringLiteral("SkyRope");
}

void tst_LiveAppleSpeechSession::hintWordsKeepTheirForm()
{
    QFETCH(QString, phrase);
    QFETCH(QStringList, hints);
    QFETCH(QString, written);
    const QString text = hear(phrase, hints);
    const QStringList words = text.split(QRegularExpression(QStringLiteral("[ .?!]+")), Qt::SkipEmptyParts);
    QVERIFY2(words.contains(written), qPrintable(text));
}

void tst_LiveAppleSpeechSession::sentenceShape_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QString>("expected");
    QTest::newRow("finished") << QStringLiteral("open the door") << true << QStringLiteral("Open the door.");
    QTest::newRow("in progress: no end") << QStringLiteral("open the") << false << QStringLiteral("Open the");
    QTest::newRow("pronoun and its contractions")
        << QStringLiteral("i think i'm sure i'll go if i'd known") << true
        << QStringLiteral("I think I'm sure I'll go if I'd known.");
    QTest::newRow("words starting with i stay") << QStringLiteral("it is in italy") << false
                                                << QStringLiteral("It is in italy");
    QTest::newRow("own capitals kept") << QStringLiteral("iPhone sales") << true << QStringLiteral("iPhone sales.");
    QTest::newRow("question kept") << QStringLiteral("is it ready?") << true << QStringLiteral("Is it ready?");
    QTest::newRow("exclamation kept") << QStringLiteral("stop!") << true << QStringLiteral("Stop!");
    QTest::newRow("nothing heard") << QString() << true << QString();
}

void tst_LiveAppleSpeechSession::sentenceShape()
{
    QFETCH(QString, words);
    QFETCH(bool, finished);
    QFETCH(QString, expected);
    QCOMPARE(PocketSphinxRecognizer::shapedSentence(words, finished), expected);
}

void tst_LiveAppleSpeechSession::pronunciations_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("expected");
    QTest::newRow("acronym spelled") << QStringLiteral("API") << QStringLiteral("EY P IY AY");
    QTest::newRow("two known words") << QStringLiteral("GitHub") << QStringLiteral("G IH T HH AH B");
    QTest::newRow("longer first part preferred") << QStringLiteral("hubgit") << QStringLiteral("HH AH B G IH T");
    QTest::newRow("no split") << QStringLiteral("qzxv") << QString();
    QTest::newRow("single letters are not parts") << QStringLiteral("agit") << QString();
    QTest::newRow("over-long word") << QString(41, u'g') << QString();
}

void tst_LiveAppleSpeechSession::pronunciations()
{
    QFETCH(QString, word);
    QFETCH(QString, expected);
    const auto lookup = [](const QString &w) {
        if (w == QLatin1String("git"))
            return QStringLiteral("G IH T");
        if (w == QLatin1String("hub"))
            return QStringLiteral("HH AH B");
        if (w == QLatin1String("a"))
            return QStringLiteral("AH");
        return QString();
    };
    QCOMPARE(PocketSphinxRecognizer::pronunciationFor(word, lookup), expected);
}

void tst_LiveAppleSpeechSession::throughTheRealCapturePath()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    const QString phrase = QStringLiteral("the weather is nice today so we can walk to the park");
    const QString path = m_dir.filePath(QStringLiteral("capture.wav"));
    QVERIFY(ZidiSpeechFixtures::makeSpeech(phrase, path));

    Partials partials;
    LiveAppleSpeechSession session;
    QVERIFY(session.start(VoiceLanguageMode::english, {}, partials.callback()));
    AudioCaptureService capture;
    const auto started = capture.startCapture(
        QString(), false, [&session](std::span<const float> samples) { session.appendAudioBuffer(samples); }, {});
    QVERIFY2(started, started ? "" : qPrintable(started.error().description()));
    QVERIFY(ZidiSpeechFixtures::play(QStringLiteral("micfeed"), path));
    capture.stopCapture();

    QFuture<QString> final = session.finishAndAwaitFinalText(60);
    QTRY_VERIFY_WITH_TIMEOUT(final.isFinished(), SpeechTest::finalTextWaitMs);
    const QStringList seen = partials.copy();
    QVERIFY2(seen.size() >= 2, qPrintable(seen.join(QStringLiteral(" | "))));
    QVERIFY2(SpeechTest::sharedWordRatio(phrase, final.result()) >= 0.5, qPrintable(final.result()));
}

// A whisper and a deep voice played into the virtual microphone and
// captured as the app captures them: typed as the stock decoder reads the
// captured sound, wherever it reads the words said.
void tst_LiveAppleSpeechSession::quietAndDeepVoicesThroughTheRealCapturePath_data()
{
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QStringList>("options");
    const QStringList deepest = {QStringLiteral("-p"), QStringLiteral("0")};
    for (const char *said : {"no", "thank you"})
        QTest::addRow("\"%s\" en-us+whisper", said) << QString::fromLatin1(said) << QStringLiteral("en-us+whisper")
                                                   << QStringList();
    for (const char *said : {"yes", "no", "stop"})
        QTest::addRow("\"%s\" below 60 Hz", said) << QString::fromLatin1(said) << QStringLiteral("en-us") << deepest;
}

void tst_LiveAppleSpeechSession::quietAndDeepVoicesThroughTheRealCapturePath()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    QFETCH(QString, said);
    QFETCH(QString, voice);
    QFETCH(QStringList, options);
    const QString path = m_dir.filePath(QStringLiteral("voice-%1.wav").arg(++m_fixtures));
    QVERIFY(ZidiSpeechFixtures::makeSpeech(said, path, voice, options));

    std::mutex mutex;
    std::vector<float> captured;
    AudioCaptureService capture;
    const auto started = capture.startCapture(
        QString(), false,
        [&](std::span<const float> samples) {
            const std::lock_guard lock(mutex);
            captured.insert(captured.end(), samples.begin(), samples.end());
        },
        {});
    QVERIFY2(started, started ? "" : qPrintable(started.error().description()));
    QVERIFY(ZidiSpeechFixtures::play(QStringLiteral("micfeed"), path));
    capture.stopCapture();
    const std::vector<float> heard = [&] {
        const std::lock_guard lock(mutex);
        return captured;
    }();
    typedAsTheStockDecoderReads(heard, said);
}

// espeak-ng's plain en-us voice is far from the model's starting cepstral
// mean, as many real voices and microphones are: a decoder fresh from
// loading (the first dictation after launch) must hear it as well as it does
// once it has heard that voice (the same phrase said again). A decoder that
// kept the model's mean for its first phrase heard a fraction of its words
// ("You forgot to do.", "I don't we cannot ah.", "What are you
// really."). Fed straight to the recogniser, so what it hears does not
// depend on the machine's load; counted over several phrases, because on
// this voice a word may come and go with the slightest change in the audio.
void tst_LiveAppleSpeechSession::firstUtteranceHeardAsTheNext_data()
{
    QTest::addColumn<bool>("storedMean");
    QTest::newRow("model's mean") << false;
    QTest::newRow("stored mean from an earlier launch") << true;
}

void tst_LiveAppleSpeechSession::firstUtteranceHeardAsTheNext()
{
    QFETCH(bool, storedMean);
    const QStringList phrases = {
        QStringLiteral("thank you for your help today"),
        QStringLiteral("the weather is nice today so we can walk to the park"),
        QStringLiteral("where is the station"),
        QStringLiteral("good morning everyone"),
    };
    double said = 0, first = 0, repeat = 0;
    QStringList heard;
    for (const QString &phrase : phrases) {
        const std::vector<float> spoken = speech(phrase, QStringLiteral("en-us"));
        QVERIFY(!spoken.empty());
        // Digital silence first, as a noise-gated microphone gives.
        std::vector<float> samples(8000, 0.0f);
        samples.insert(samples.end(), spoken.begin(), spoken.end());
        PocketSphinxRecognizer::releaseIdleDecoders();
        const QString meanPath = PocketSphinxRecognizer::storedMeanPath();
        if (!storedMean) {
            QFile::remove(meanPath);
        } else if (!QFile::exists(meanPath)) {
            // An earlier launch heard this voice say something else.
            const std::vector<float> earlier = speech(QStringLiteral("please call me when you arrive"),
                                                      QStringLiteral("en-us"));
            QVERIFY(!earlier.empty());
            QVERIFY(!recognised(earlier).isEmpty());
            PocketSphinxRecognizer::releaseIdleDecoders();
        }
        QCOMPARE(QFile::exists(meanPath), storedMean);
        const QString fresh = recognised(samples);
        const QString again = recognised(samples); // the same decoder, back from the pool
        const double words = double(SpeechTest::words(phrase).size());
        said += words;
        first += words * SpeechTest::sharedWordRatio(phrase, fresh);
        repeat += words * SpeechTest::sharedWordRatio(phrase, again);
        heard.append(fresh + QStringLiteral(" | ") + again);
    }
    const QString report = QStringLiteral("%1 words of %2 heard first, %3 again:\n")
                               .arg(first)
                               .arg(said)
                               .arg(repeat)
        + heard.join(u'\n');
    // A recogniser that heard nothing either time would pass the comparison.
    QVERIFY2(repeat > 0.5 * said, qPrintable(report));
    QVERIFY2(first >= repeat - 0.1 * said, qPrintable(report));
}

// The audio reaches the recogniser in pieces of any size: the capture's 20 ms
// buffers, or as much as the worker found waiting when a busy machine let it
// run. A fresh decoder (the first dictation after launch) reads the same
// audio the same whatever the pieces, sentence times included. Decoded in
// steps that ended where the pieces did, the first phrase's reading and its
// end moved with the machine's load.
void tst_LiveAppleSpeechSession::sameAudioReadsTheSame_data()
{
    QTest::addColumn<int>("piece"); // samples
    QTest::newRow("capture buffers") << int(bufferSamples);
    QTest::newRow("uneven pieces") << 1000;
    QTest::newRow("a worker's read") << 4096;
}

void tst_LiveAppleSpeechSession::sameAudioReadsTheSame()
{
    QFETCH(int, piece);
    const std::vector<float> samples =
        speech(QStringLiteral("the quick brown fox jumps over the lazy dog|where is the station"));
    QVERIFY(!samples.empty());
    const auto hear = [&samples](std::size_t size, std::vector<SpeechTimeSpan> *spans) {
        PocketSphinxRecognizer::releaseIdleDecoders();
        QFile::remove(PocketSphinxRecognizer::storedMeanPath());
        QString error;
        const auto recognizer = PocketSphinxRecognizer::create({}, 0, 30.0, &error);
        if (!recognizer)
            return error;
        for (std::size_t at = 0; at < samples.size(); at += size)
            recognizer->feed(std::span<const float>(samples).subspan(at, std::min(size, samples.size() - at)));
        const QString text = recognizer->finish();
        *spans = recognizer->finishedSpans();
        return text;
    };
    std::vector<SpeechTimeSpan> wholeSpans, pieceSpans;
    const QString whole = hear(samples.size(), &wholeSpans);
    QVERIFY2(SpeechTest::sharedWordRatio(QStringLiteral("where is the station"), whole) > 0, qPrintable(whole));
    QCOMPARE(hear(std::size_t(piece), &pieceSpans), whole);
    QCOMPARE(pieceSpans.size(), wholeSpans.size());
    for (std::size_t i = 0; i < wholeSpans.size(); ++i) {
        QCOMPARE(pieceSpans[i].startSeconds, wholeSpans[i].startSeconds);
        QCOMPARE(pieceSpans[i].endSeconds, wholeSpans[i].endSeconds);
    }
}

// The mean kept between launches comes back as it was written, and a file
// that cannot be a speaker's mean for this model is not used.
void tst_LiveAppleSpeechSession::storedMean_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<float>>("expected"); // empty: discarded

    // The en-us model's starting mean, and one espeak-ng's voice gave.
    const QList<float> model = {41.00f, -5.29f, -0.12f, 5.09f, 2.48f, -4.07f, -1.37f,
                                -1.78f, -5.08f, -2.05f, -6.45f, -1.42f, 1.17f};
    const QList<float> espeak = {43.08f, -2.56f, -6.87f, 23.24f, -9.75f, -7.79f, -11.67f,
                                 -15.89f, 2.50f, -11.18f, 4.83f, -5.63f, -2.25f};
    const auto encoded = [](const QList<float> &values, int frames) {
        return PocketSphinxRecognizer::encodedMean({std::vector<float>(values.begin(), values.end()), frames});
    };
    const auto changed = [&model](qsizetype index, float offset) {
        QList<float> values = model;
        values[index] += offset;
        return values;
    };
    QTest::newRow("model's mean") << encoded(model, 500) << model;
    QTest::newRow("a far voice") << encoded(espeak, 419) << espeak;
    QTest::newRow("quieter microphone") << encoded(changed(0, -30), 9000) << changed(0, -30);
    QTest::newRow("one frame") << encoded(model, 1) << model;
    QTest::newRow("no frames") << encoded(model, 0) << QList<float>();
    QTest::newRow("too short") << encoded(model.mid(1), 500) << QList<float>();
    QTest::newRow("too long") << encoded(model + QList<float>{0.0f}, 500) << QList<float>();
    QTest::newRow("loudness far off") << encoded(changed(0, 45), 500) << QList<float>();
    QTest::newRow("silence-like loudness") << encoded(changed(0, -45), 500) << QList<float>();
    QTest::newRow("shape far off") << encoded(changed(3, 40), 500) << QList<float>();
    QTest::newRow("infinite") << encoded(changed(5, std::numeric_limits<float>::infinity()), 500) << QList<float>();
    QTest::newRow("not a number")
        << encoded(changed(5, std::numeric_limits<float>::quiet_NaN()), 500) << QList<float>();
    QTest::newRow("overflowing number")
        << QByteArray("{\"frames\": 500, \"mean\": [1e999, -5.29, -0.12, 5.09, 2.48, -4.07, -1.37, -1.78, -5.08, "
                      "-2.05, -6.45, -1.42, 1.17]}")
        << QList<float>();
    QTest::newRow("text value")
        << QByteArray("{\"frames\": 500, \"mean\": [\"41\", -5.29, -0.12, 5.09, 2.48, -4.07, -1.37, -1.78, -5.08, "
                      "-2.05, -6.45, -1.42, 1.17]}")
        << QList<float>();
    QTest::newRow("fractional frames") << encoded(model, 500).replace("500", "500.5") << QList<float>();
    QTest::newRow("not JSON") << QByteArray("{\"frames\": 500, \"mean\": [41.0,") << QList<float>();
    QTest::newRow("empty file") << QByteArray() << QList<float>();
}

void tst_LiveAppleSpeechSession::storedMean()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<float>, expected);
    const std::vector<float> model = {41.00f, -5.29f, -0.12f, 5.09f, 2.48f, -4.07f, -1.37f,
                                      -1.78f, -5.08f, -2.05f, -6.45f, -1.42f, 1.17f};
    const auto decoded = PocketSphinxRecognizer::decodedMean(json, model);
    QCOMPARE(decoded.has_value(), !expected.isEmpty());
    if (!decoded)
        return;
    QCOMPARE(QList<float>(decoded->values.begin(), decoded->values.end()), expected);
    QVERIFY(decoded->frames > 0);
}

// A recognition that heard only the room, stopped or cancelled, gives the
// decoder back as it found it: the next one hears a sentence exactly as a
// decoder that never heard that room does (the same audio reads the same,
// so the texts are compared as they are). Ending that recognition used to
// set the decoder's mean from the room's noise and let the decoder count as
// warm, so the next sentence lost the second pass a cold decoder gives its
// first speech and was misheard ("The bridge can use lead on this and
// blanks."). Also after a launch that kept a mean from an earlier one.
void tst_LiveAppleSpeechSession::nothingHeardLeavesTheDecoderAsItFound_data()
{
    QTest::addColumn<double>("noiseDb");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("storedMean");
    QTest::newRow("quiet room, stopped") << -60.0 << false << false;
    QTest::newRow("quiet room, cancelled") << -60.0 << true << false;
    QTest::newRow("quiet room, stopped, mean of an earlier launch") << -60.0 << false << true;
    QTest::newRow("loud room, stopped") << -44.0 << false << false;
    QTest::newRow("loud room, cancelled, mean of an earlier launch") << -44.0 << true << true;
}

void tst_LiveAppleSpeechSession::nothingHeardLeavesTheDecoderAsItFound()
{
    QFETCH(double, noiseDb);
    QFETCH(bool, cancelled);
    QFETCH(bool, storedMean);
    const std::vector<float> room = noise(Noise::pink, noiseDb, 3.0);
    QVERIFY(!room.empty());
    // Half a second of silence first.
    std::vector<float> sentence(8000, 0.0f);
    const std::vector<float> spoken = naturalSpeech(QStringLiteral("The birch canoe slid on the smooth planks."));
    QVERIFY(!spoken.empty());
    sentence.insert(sentence.end(), spoken.begin(), spoken.end());

    const QString meanPath = PocketSphinxRecognizer::storedMeanPath();
    const QString keptMean = m_dir.filePath(QStringLiteral("kept-mean.json"));
    if (storedMean && !QFile::exists(keptMean)) {
        // An earlier launch heard another voice.
        launchWithoutAMean();
        QVERIFY(!recognised(speech(QStringLiteral("please call me when you arrive"), QStringLiteral("en-us"))).isEmpty());
        QVERIFY(QFile::copy(meanPath, keptMean));
    }
    // A launch: a freshly loaded decoder, with or without the kept mean.
    const auto launch = [&] {
        launchWithoutAMean();
        return !storedMean || QFile::copy(keptMean, meanPath);
    };

    QVERIFY(launch());
    const QString unspoiled = recognised(sentence);
    QVERIFY2(SpeechTest::sharedWordRatio(QStringLiteral("the birch canoe slid on the smooth planks"), unspoiled) >= 0.5,
             qPrintable(unspoiled));

    QVERIFY(launch());
    const QByteArray meanBefore = zidiReadFile(meanPath);
    {
        QString error;
        auto empty = PocketSphinxRecognizer::create({}, 0, 30.0, &error);
        QVERIFY2(empty, qPrintable(error));
        empty->feed(room);
        if (!cancelled)
            QCOMPARE(empty->finish(), QString());
    } // back to the pool, as a session's worker gives it back
    QCOMPARE(PocketSphinxRecognizer::idleDecoders(), std::size_t(1));
    // Only speech is kept for the next launch.
    QCOMPARE(zidiReadFile(meanPath), meanBefore);
    QCOMPARE(recognised(sentence), unspoiled);
}

// Steady noise with nothing said is no speech: nothing to type or keep, on
// a decoder fresh from loading and on one that has heard speech. It used to
// be read as "If." (the words of a stream's first second, which its voice
// detector lets through before it has learnt the room's level). A short
// answer said in that room afterwards is still heard.
void tst_LiveAppleSpeechSession::roomNoiseAloneIsNoSpeech_data()
{
    QTest::addColumn<double>("noiseDb");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("warm");
    for (const double level : {-44.0, -50.0, -60.0}) {
        QTest::addRow("%g dBFS, first after launch", level) << level << 3.0 << false;
        QTest::addRow("%g dBFS, after speech", level) << level << 3.0 << true;
    }
    QTest::newRow("-44 dBFS for 8 s, first after launch") << -44.0 << 8.0 << false;
}

void tst_LiveAppleSpeechSession::roomNoiseAloneIsNoSpeech()
{
    QFETCH(double, noiseDb);
    QFETCH(double, seconds);
    QFETCH(bool, warm);
    const std::vector<float> room = noise(Noise::pink, noiseDb, seconds);
    const std::vector<float> yes = speech(QStringLiteral("yes"), QStringLiteral("en-us"));
    QVERIFY(!room.empty() && !yes.empty());
    nothingTypedOrKept(room, warm);
    if (QTest::currentTestFailed())
        return;

    // "Yes" a second into the same room.
    std::vector<float> answer = noise(Noise::pink, noiseDb, 1.0 + double(yes.size()) / 16000.0 + 1.0);
    ZidiSpeechFixtures::addAt(answer, yes, 1.0);
    QCOMPARE(recognised(answer), QStringLiteral("Yes."));
}

// Noise that comes and goes while a dictation listens, as a microphone
// gives it: the microphone's own hiss first, the noise from the first
// second on, silent twice for a moment, over a second before the stop.
// Nothing is typed or kept, first after launch or after speech. It used to
// type "Thigh. If. If." (pink noise after speech), "One. One. Mm." (a hum),
// "But that." (keys) and "They tend to then." (chords): the quiet moments
// before and between made the noise's steps 10 dB louder than the
// softest, which was taken for speech rising over the room. A voice is told
// by what noise lacks: voiced frames (a pitch of 60–400 Hz that keeps
// moving) above the floor of the speech band.
void tst_LiveAppleSpeechSession::noiseWhileListeningIsNoSpeech_data()
{
    noiseRows({Noise::pink, Noise::white});
    QTest::newRow("pink at -44 dBFS, after speech") << Noise::pink << -44.0 << true;
    QTest::newRow("brown at -44 dBFS") << Noise::brown << -44.0 << false;
    QTest::newRow("hum at -44 dBFS") << Noise::hum << -44.0 << false;
}

void tst_LiveAppleSpeechSession::noiseWhileListeningIsNoSpeech()
{
    nothingTypedOfNoiseWhileListening();
}

void tst_LiveAppleSpeechSession::soundsWhileListeningAreNoSpeech_data()
{
    noiseRows({Noise::clicks, Noise::breath, Noise::music});
    QTest::newRow("music at -44 dBFS, after speech") << Noise::music << -44.0 << true;
    QTest::newRow("keys at -30 dBFS") << Noise::clicks << -30.0 << false;
}

void tst_LiveAppleSpeechSession::soundsWhileListeningAreNoSpeech()
{
    nothingTypedOfNoiseWhileListening();
}

// Voiced, at a pitch that moves, and still no speech: a bowed melody with
// vibrato, a hummed tune and laughter keep one shape of the speech band
// (the old rule, 50 ms of voiced frames at a moving pitch, typed "Ah ah ah
// …", "In." and "Op op op …" for them).
void tst_LiveAppleSpeechSession::voicedSoundsAreNoSpeech_data()
{
    noiseRows({Noise::melody, Noise::hummed, Noise::laughter});
}

void tst_LiveAppleSpeechSession::voicedSoundsAreNoSpeech()
{
    nothingTypedOfNoiseWhileListening();
}

void tst_LiveAppleSpeechSession::noiseRows(std::initializer_list<Noise> kinds)
{
    QTest::addColumn<Noise>("kind");
    QTest::addColumn<double>("noiseDb");
    QTest::addColumn<bool>("warm");
    for (const Noise kind : kinds) {
        for (const double level : {-44.0, -50.0})
            QTest::addRow("%s at %g dBFS", ZidiSpeechFixtures::noiseName(kind), level) << kind << level << false;
    }
}

std::vector<float> tst_LiveAppleSpeechSession::noiseWhileListening(Noise kind, double noiseDb)
{
    std::vector<float> heard = noise(Noise::white, -80.0, 6.5);
    const std::vector<float> sound = noise(kind, noiseDb, 4.0);
    if (heard.empty() || sound.empty())
        return {};
    ZidiSpeechFixtures::addAt(heard, sound, 1.0, {{2.2, 2.45}, {3.6, 3.75}});
    return heard;
}

void tst_LiveAppleSpeechSession::nothingTypedOfNoiseWhileListening()
{
    QFETCH(Noise, kind);
    QFETCH(double, noiseDb);
    QFETCH(bool, warm);
    const std::vector<float> heard = noiseWhileListening(kind, noiseDb);
    QVERIFY(!heard.empty());
    nothingTypedOrKept(heard, warm);
}

// What is said is typed in a quiet room and over noise down to where the
// stock decoder (pocketsphinx_continuous) still gets it: short answers
// over pink noise 10 dB below them, a sentence over a fan's hum holding
// most of the sound's energy, where a rule of loudness alone drops words
// heard right once the speech rises too little above the hum.
void tst_LiveAppleSpeechSession::speechOverNoiseIsTyped_data()
{
    QTest::addColumn<QString>("said");
    QTest::addColumn<Noise>("kind");
    QTest::addColumn<double>("speechToNoiseDb");
    QTest::addColumn<QString>("expected");       // empty: half the words or more
    for (const char *answer : {"Yes.", "Okay.", "Thank you."}) {
        QTest::addRow("%s in a quiet room", answer) << QString::fromLatin1(answer) << Noise::pink << 40.0
                                                    << QString::fromLatin1(answer);
        QTest::addRow("%s over pink noise at 10 dB", answer) << QString::fromLatin1(answer) << Noise::pink << 10.0
                                                             << QString::fromLatin1(answer);
    }
    for (const char *sentence : {"A pot of tea helps to pass the evening.", "Kick the ball straight and follow through."}) {
        for (const double snr : {6.0, 4.0})
            QTest::addRow("%.10s… over a hum at %g dB", sentence, snr)
                << QString::fromLatin1(sentence) << Noise::hum << snr << QString();
    }
    // A tune hummed, chords or a melody playing in the room far below the
    // voice.
    for (const Noise kind : {Noise::hummed, Noise::music, Noise::melody}) {
        for (const double below : {20.0, 30.0, 35.0}) {
            for (const char *said : {"Yes.", "The birch canoe slid on the smooth planks."})
                QTest::addRow("%.10s… over %s at %g dB", said, ZidiSpeechFixtures::noiseName(kind), below)
                    << QString::fromLatin1(said) << kind << below << QString();
        }
    }
}

void tst_LiveAppleSpeechSession::speechOverNoiseIsTyped()
{
    QFETCH(QString, said);
    QFETCH(Noise, kind);
    QFETCH(double, speechToNoiseDb);
    QFETCH(QString, expected);
    const std::vector<float> spoken = naturalSpeech(said);
    QVERIFY(!spoken.empty());
    // The speech's level over its file, pauses before and after included,
    // as a level meter reads a recording of it.
    const double speechDb = ZidiSpeechFixtures::levelDb(spoken);
    // The noise from the first sample: the speaker waited for "Speak now".
    std::vector<float> heard = noise(kind, speechDb - speechToNoiseDb, 1.0 + double(spoken.size()) / 16000 + 0.5);
    QVERIFY(!heard.empty());
    ZidiSpeechFixtures::addAt(heard, spoken, 1.0);
    launchWithoutAMean();
    const QString text = recognised(heard);
    if (!expected.isEmpty()) {
        QCOMPARE(text, expected);
        return;
    }
    // Typed, and with half the words or more wherever the stock decoder gets
    // half on the same audio.
    QVERIFY(!text.isEmpty());
    const QString path = m_dir.filePath(QStringLiteral("heard-%1.wav").arg(++m_fixtures));
    QVERIFY(ZidiSpeechFixtures::writeWav(path, heard));
    const std::optional<QString> stock = ZidiSpeechFixtures::stockReading(path);
    QVERIFY(stock);
    if (SpeechTest::sharedWordRatio(said, *stock) >= 0.5)
        QVERIFY2(SpeechTest::sharedWordRatio(said, text) >= 0.5, qPrintable(text + QStringLiteral(" / stock: ") + *stock));
}

// Whispers have no voiced frame at all, and a voice below 60 Hz hardly
// one the pitch search follows: they are typed wherever the stock decoder
// reads them right on the same audio, as the first dictation after launch
// or after words said aloud. A whisper is typed as the stock decoder reads
// it: read again with the whisper's own mean, as a cold decoder reads its
// first speech, or with the mean of the voice heard before, "no" was "If."
// and "thank you" "I have." or "Second.".
void tst_LiveAppleSpeechSession::quietAndDeepVoicesAreTyped_data()
{
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("warm");
    // A microphone's hiss and a fan this far below the words, which come
    // 2 s in; none (0): the words alone, as espeak-ng says them.
    QTest::addColumn<double>("roomDb");
    // Played into a sound server running at 48 kHz and captured from it at
    // 16 kHz again, as the app hears a file played into its microphone.
    QTest::addColumn<bool>("resampled");
    const QStringList deepest = {QStringLiteral("-p"), QStringLiteral("0")};
    for (const char *whisper : {"en-us+whisper", "en-us+whisperf"}) {
        for (const char *said : {"yes", "no", "thank you"}) {
            QTest::addRow("\"%s\" %s", said, whisper)
                << QString::fromLatin1(said) << QString::fromLatin1(whisper) << QStringList() << false << 0.0 << false;
            QTest::addRow("\"%s\" %s, in a room", said, whisper)
                << QString::fromLatin1(said) << QString::fromLatin1(whisper) << QStringList() << false << 40.0 << false;
        }
        for (const char *said : {"no", "thank you"})
            QTest::addRow("\"%s\" %s after speech", said, whisper)
                << QString::fromLatin1(said) << QString::fromLatin1(whisper) << QStringList() << true << 0.0 << false;
    }
    for (const char *said : {"stop", "yes", "thank you"}) {
        QTest::addRow("\"%s\" below 60 Hz", said)
            << QString::fromLatin1(said) << QStringLiteral("en-us") << deepest << false << 0.0 << false;
        QTest::addRow("\"%s\" below 60 Hz, in a room", said)
            << QString::fromLatin1(said) << QStringLiteral("en-us") << deepest << false << 40.0 << false;
    }
    for (const char *said : {"no", "thank you"})
        QTest::addRow("\"%s\" en-us+whisper, through a sound server", said)
            << QString::fromLatin1(said) << QStringLiteral("en-us+whisper") << QStringList() << false << 0.0 << true;
    for (const char *said : {"stop", "yes"})
        QTest::addRow("\"%s\" below 60 Hz, through a sound server", said)
            << QString::fromLatin1(said) << QStringLiteral("en-us") << deepest << false << 0.0 << true;
    // Through the server too: a deep "no", a deep "yes" and a whispered "no"
    // after words said aloud (a warm decoder, which reads a voice once), and
    // the female whisper's "yes".
    QTest::addRow("\"no\" below 60 Hz, through a sound server")
        << QStringLiteral("no") << QStringLiteral("en-us") << deepest << false << 0.0 << true;
    QTest::addRow("\"yes\" below 60 Hz, through a sound server after speech")
        << QStringLiteral("yes") << QStringLiteral("en-us") << deepest << true << 0.0 << true;
    QTest::addRow("\"no\" en-us+whisper, through a sound server after speech")
        << QStringLiteral("no") << QStringLiteral("en-us+whisper") << QStringList() << true << 0.0 << true;
    QTest::addRow("\"yes\" en-us+whisperf, through a sound server")
        << QStringLiteral("yes") << QStringLiteral("en-us+whisperf") << QStringList() << false << 0.0 << true;
}

// Whispered and deep-voiced words are typed as the stock decoder reads the
// same sound, wherever it reads them right.
void tst_LiveAppleSpeechSession::quietAndDeepVoicesAreTyped()
{
    QFETCH(QString, said);
    QFETCH(QString, voice);
    QFETCH(QStringList, options);
    QFETCH(bool, warm);
    QFETCH(double, roomDb);
    QFETCH(bool, resampled);
    QString path = m_dir.filePath(QStringLiteral("voice-%1.wav").arg(++m_fixtures));
    QVERIFY(ZidiSpeechFixtures::makeSpeech(said, path, voice, options));
    auto wav = ZidiSpeechFixtures::readWav(path);
    QVERIFY(wav);
    if (roomDb > 0) {
        std::vector<float> room = noise(Noise::white, -80.0, 6.5);
        ZidiSpeechFixtures::addAt(room, noise(Noise::pink, ZidiSpeechFixtures::levelDb(wav->samples) - roomDb, 4.0), 1.0,
                                  {{4.2, 4.4}});
        ZidiSpeechFixtures::addAt(room, wav->samples, 2.0);
        path = m_dir.filePath(QStringLiteral("voice-%1.wav").arg(++m_fixtures));
        QVERIFY(ZidiSpeechFixtures::writeWav(path, room));
        wav = ZidiSpeechFixtures::readWav(path);
        QVERIFY(wav);
    }
    if (resampled) {
        const QString source = path;
        const QString played = m_dir.filePath(QStringLiteral("voice-%1.wav").arg(++m_fixtures));
        path = m_dir.filePath(QStringLiteral("voice-%1.wav").arg(++m_fixtures));
        QVERIFY(ZidiSpeechFixtures::run(QStringLiteral("sox"), {QStringLiteral("-R"), source, QStringLiteral("-r"),
                                                                 QStringLiteral("48000"), played}));
        QVERIFY(ZidiSpeechFixtures::run(QStringLiteral("sox"), {QStringLiteral("-R"), played, QStringLiteral("-r"),
                                                                 QStringLiteral("16000"), path}));
        wav = ZidiSpeechFixtures::readWav(path);
        QVERIFY(wav);
    }
    const std::optional<QString> stock = ZidiSpeechFixtures::stockReading(path);
    QVERIFY(stock);
    launchWithoutAMean();
    if (warm)
        QVERIFY(!recognised(speech(QStringLiteral("where is the station"))).isEmpty());
    const QString text = recognised(wav->samples);
    const QString read = *stock;
    // Both readings of every row, for a table across rooms and voices.
    qInfo().noquote() << QStringLiteral("the stock decoder reads \"%1\"; ours: \"%2\"").arg(read, text);
    if (SpeechTest::words(read) != SpeechTest::words(said))
        QSKIP(qPrintable(QStringLiteral("the stock decoder reads \"%1\"; ours: \"%2\"").arg(read, text)));
    QCOMPARE(text, PocketSphinxRecognizer::shapedSentence(read, true));
}

// Dictations of noise alone leave the decoder cold, so the first answer
// after them is decoded twice as the first after launch: it is still read
// right, from the model's mean or from the mean an earlier launch kept of
// the same voice. Said in digital silence (a noise-gated microphone, or the
// capture before the sound comes), the second pass, with the answer's own
// mean, read "Yes." as "Yet." and replaced the first pass's right reading.
void tst_LiveAppleSpeechSession::firstAnswerAfterNoisesIsHeardRight_data()
{
    QTest::addColumn<bool>("keptMean");
    QTest::addColumn<QList<Noise>>("noises");
    QTest::newRow("model's mean") << false
                                  << QList<Noise>{Noise::pink, Noise::white, Noise::brown, Noise::hum, Noise::clicks,
                                                  Noise::breath, Noise::music, Noise::melody, Noise::hummed,
                                                  Noise::laughter};
    // Every noise leaves the decoder as it found it (the row above): one is
    // enough here.
    QTest::newRow("kept mean") << true << QList<Noise>{Noise::pink};
}

void tst_LiveAppleSpeechSession::firstAnswerAfterNoisesIsHeardRight()
{
    QFETCH(bool, keptMean);
    QFETCH(QList<Noise>, noises);
    const std::vector<float> yes = naturalSpeech(QStringLiteral("Yes."));
    QVERIFY(!yes.empty());
    launchWithoutAMean();
    if (keptMean) {
        // An earlier launch heard the same voice say a sentence.
        const std::vector<float> earlier = naturalSpeech(QStringLiteral("The birch canoe slid on the smooth planks."));
        QVERIFY(!earlier.empty());
        QVERIFY(!recognised(earlier).isEmpty());
        PocketSphinxRecognizer::releaseIdleDecoders();
        QVERIFY(QFile::exists(PocketSphinxRecognizer::storedMeanPath()));
    }
    for (const Noise kind : noises) {
        const std::vector<float> heard = noiseWhileListening(kind, -44.0);
        QVERIFY(!heard.empty());
        QVERIFY2(recognised(heard).isEmpty(), ZidiSpeechFixtures::noiseName(kind));
    }
    // Said two seconds into the next dictation.
    std::vector<float> answer(std::size_t(6.5 * 16000), 0.0f);
    ZidiSpeechFixtures::addAt(answer, yes, 2.0);
    QCOMPARE(recognised(answer), QStringLiteral("Yes."));
}

// A whisper that follows digital silence (exact zeros until the sound
// reaches the sound server or the file's speech starts) is typed as the
// stock decoder reads it, with a dither of ±1 step of 16 bits in its quiet
// or without; the zeros and the dither alone type nothing. A floor learnt
// from the zeros made the dither stand out as sound, and the whisper's rise
// and fall, measured among it, too weak for syllables: "yes" was dropped.
void tst_LiveAppleSpeechSession::whisperAfterDigitalSilenceIsTyped_data()
{
    QTest::addColumn<QString>("said"); // empty: the zeros and the dither alone
    QTest::addColumn<QString>("voice");
    QTest::addColumn<bool>("dither");
    // Played into the sound server and captured from it, its own zeros
    // before the sound.
    QTest::addColumn<bool>("played");
    // Short words of every whisper voice: a whisper's syllables judged
    // against the quiet after the zeros, not only "yes".
    for (const char *said : {"yes", "no", "okay", "stop", "hello", "please"}) {
        for (const char *voice : {"en+f3+whisper", "en-us+whisperf", "en-us+whisper"}) {
            for (const bool dither : {false, true})
                QTest::addRow("\"%s\" %s after exact zeros%s", said, voice, dither ? ", dithered" : "")
                    << QString::fromLatin1(said) << QString::fromLatin1(voice) << dither << false;
        }
    }
    for (const bool dither : {false, true})
        QTest::addRow("\"thank you\" en-us+whisper after exact zeros%s", dither ? ", dithered" : "")
            << QStringLiteral("thank you") << QStringLiteral("en-us+whisper") << dither << false;
    QTest::newRow("\"yes\" en-us+whisper after exact zeros, through a sound server")
        << QStringLiteral("yes") << QStringLiteral("en-us+whisper") << false << true;
    QTest::newRow("a dither after exact zeros") << QString() << QString() << true << false;
}

void tst_LiveAppleSpeechSession::whisperAfterDigitalSilenceIsTyped()
{
    QFETCH(QString, said);
    QFETCH(QString, voice);
    QFETCH(bool, dither);
    QFETCH(bool, played);
    std::vector<float> words(3 * 16000, 0.0f);
    if (!said.isEmpty()) {
        const QString path = m_dir.filePath(QStringLiteral("voice-%1.wav").arg(++m_fixtures));
        QVERIFY(ZidiSpeechFixtures::makeSpeech(said, path, voice));
        const auto wav = ZidiSpeechFixtures::readWav(path);
        QVERIFY(wav);
        words = wav->samples;
    }
    std::vector<float> heard = ZidiSpeechFixtures::afterDigitalSilence(words, 1.0, dither);
    const QString path = m_dir.filePath(QStringLiteral("voice-%1.wav").arg(++m_fixtures));
    QVERIFY(ZidiSpeechFixtures::writeWav(path, heard));
    if (played) {
        ZIDI_REQUIRE_SERVICE("pulse");
        std::mutex lock;
        std::vector<float> captured;
        AudioCaptureService capture;
        const auto started = capture.startCapture(
            QString(), false,
            [&](std::span<const float> samples) {
                std::lock_guard guard(lock);
                captured.insert(captured.end(), samples.begin(), samples.end());
            },
            {});
        QVERIFY2(started, started ? "" : qPrintable(started.error().description()));
        QVERIFY(ZidiSpeechFixtures::play(QStringLiteral("micfeed"), path));
        capture.stopCapture();
        std::lock_guard guard(lock);
        heard = captured;
        QVERIFY(ZidiSpeechFixtures::writeWav(path, heard));
    }
    if (said.isEmpty()) {
        nothingTypedOrKept(heard, false);
        return;
    }
    const std::optional<QString> stock = ZidiSpeechFixtures::stockReading(path);
    QVERIFY(stock);
    launchWithoutAMean();
    const QString text = recognised(heard);
    const QString read = *stock;
    qInfo().noquote() << QStringLiteral("the stock decoder reads \"%1\"; ours: \"%2\"").arg(read, text);
    if (SpeechTest::words(read) != SpeechTest::words(said))
        QSKIP(qPrintable(QStringLiteral("the stock decoder reads \"%1\"; ours: \"%2\"").arg(read, text)));
    QCOMPARE(text, PocketSphinxRecognizer::shapedSentence(read, true));
}

// A whisper is read as the stock decoder reads it whatever the same decoder
// heard before: a launch's earlier dictations (answers said aloud in a quiet
// room and over a fan, noise, a hummed tune) leave their voice's mean in the
// decoder, and a whisper said in digital silence, as a noise gate gives it,
// is read and judged by its own frames, not by that mean: said two seconds
// into the dictation, and nine, beyond the stretch the recogniser decodes
// once more. Whispered "no" was dropped wherever it was said.
void tst_LiveAppleSpeechSession::whisperAfterEarlierDictationsIsTyped_data()
{
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<double>("wait");
    for (const char *voice : {"en-us+whisperf", "en-us+whisper"}) {
        for (const char *said : {"yes", "no", "thank you"}) {
            for (const double wait : {2.0, 9.0})
                QTest::addRow("\"%s\" %s, %g s into the dictation", said, voice, wait)
                    << QString::fromLatin1(said) << QString::fromLatin1(voice) << wait;
        }
    }
}

void tst_LiveAppleSpeechSession::whisperAfterEarlierDictationsIsTyped()
{
    QFETCH(QString, said);
    QFETCH(QString, voice);
    QFETCH(double, wait);
    const QString spoken = m_dir.filePath(QStringLiteral("voice-%1.wav").arg(++m_fixtures));
    QVERIFY(ZidiSpeechFixtures::makeSpeech(said, spoken, voice));
    const auto wav = ZidiSpeechFixtures::readWav(spoken);
    QVERIFY(wav);
    std::vector<float> heard(std::size_t((wait + 3.0) * 16000) + wav->samples.size(), 0.0f);
    ZidiSpeechFixtures::addAt(heard, wav->samples, wait);
    const QString path = m_dir.filePath(QStringLiteral("voice-%1.wav").arg(++m_fixtures));
    QVERIFY(ZidiSpeechFixtures::writeWav(path, heard));
    const std::optional<QString> stock = ZidiSpeechFixtures::stockReading(path);
    QVERIFY(stock);
    if (SpeechTest::words(*stock) != SpeechTest::words(said))
        QSKIP(qPrintable(QStringLiteral("the stock decoder reads \"%1\"").arg(*stock)));

    launchWithoutAMean();
    const std::vector<float> yes = naturalSpeech(QStringLiteral("Yes."));
    QVERIFY(!yes.empty());
    std::vector<float> quiet = noise(Noise::white, -80.0, 5.0);
    std::vector<float> overFan = noise(Noise::pink, ZidiSpeechFixtures::levelDb(yes) - 10.0, 5.0);
    QVERIFY(!quiet.empty() && !overFan.empty());
    ZidiSpeechFixtures::addAt(quiet, yes, 2.0);
    ZidiSpeechFixtures::addAt(overFan, yes, 2.0);
    // Heard as speech, each sets the decoder's mean from its voice.
    QVERIFY(!recognised(quiet).isEmpty());
    QVERIFY(!recognised(overFan).isEmpty());
    QCOMPARE(recognised(noiseWhileListening(Noise::pink, -44.0)), QString());
    QCOMPARE(recognised(noiseWhileListening(Noise::hummed, -30.0)), QString());

    const QString text = recognised(heard);
    qInfo().noquote() << QStringLiteral("the stock decoder reads \"%1\"; ours: \"%2\"").arg(*stock, text);
    QCOMPARE(text, PocketSphinxRecognizer::shapedSentence(*stock, true));
}

// What a recogniser heard of espeak-ng's whispered "no" played through a
// sound server after a gate's zeros (a fixture captured from one): typed as
// the stock decoder reads the same sound, wherever it falls within the
// 10 ms frames. The word moves the band's shape in 0 to 3 frames as it
// falls 10 to 150 samples later, and its syllables rise 16 dB at most: it
// was typed at 3 places of 16, and dropped as no speech at the rest, in
// whichever launch the sound server's latency put it there.
void tst_LiveAppleSpeechSession::whisperThroughASoundServerIsTyped_data()
{
    QTest::addColumn<int>("later"); // samples of zeros before the capture
    for (int later = 0; later < 160; later += 10)
        QTest::addRow("%d samples later", later) << later;
}

void tst_LiveAppleSpeechSession::whisperThroughASoundServerIsTyped()
{
    QFETCH(int, later);
    const auto captured =
        ZidiSpeechFixtures::readWav(QStringLiteral(ZIDI_TRANSCRIPTION_FIXTURES "/whispered-no-through-a-sound-server.wav"));
    QVERIFY(captured);
    std::vector<float> heard(std::size_t(later), 0.0f);
    heard.insert(heard.end(), captured->samples.begin(), captured->samples.end());
    typedAsTheStockDecoderReads(heard, QStringLiteral("no"));
}

QTEST_GUILESS_MAIN(tst_LiveAppleSpeechSession)
#include "tst_LiveAppleSpeechSession.moc"
