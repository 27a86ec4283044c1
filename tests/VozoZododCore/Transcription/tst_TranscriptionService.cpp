/*
 * Drives the transcription service against a shell script that stands in for the whisper tools. A
 * test copies the script into the test home under a tool's name, picks its behaviour with
 * WHISPER_FIXTURE_MODE and starts a transcription. It then checks the returned text or error, and
 * often the record file in which the script notes its arguments and working folder. Environment,
 * clock and service are rebuilt before each test and each data row, so the mode, the tool and the
 * recording have to be set up before the call. Time limits run on a fake clock that the tests move
 * by hand. WAV recognition is tested without the script, on made speech and on hand-built headers.
 */
#include "VozoZododCore/Transcription/TranscriptionService.h"

#include "tests/VozoZododCore/Transcription/SpeechTestSupport.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiSpeechFixtures.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

namespace {

const QString fixtureScript = QStringLiteral(ZIDI_TRANSCRIPTION_FIXTURES "/whisper-fixture.sh");

// A WAV header of the given form followed by `data`; `declaredData` is the
// data size the header claims (negative: the real one).
QByteArray wavBytes(quint16 format, quint16 channels, quint32 rate, quint16 bits, const QByteArray &data,
                    qint64 declaredData = -1)
{
    // With 1001 real bytes and a declared size of 64000, the header says 64000 and 1001 bytes
    // follow, which is how a recording cut short is made.
    const quint32 dataSize = declaredData < 0 ? quint32(data.size()) : quint32(declaredData);
    QByteArray out;
    // The value's bytes are copied in the machine's own order, so the header comes out right on
    // little-endian machines, the order RIFF files use.
    const auto put32 = [&out](quint32 v) { out.append(reinterpret_cast<const char *>(&v), 4); };
    const auto put16 = [&out](quint16 v) { out.append(reinterpret_cast<const char *>(&v), 2); };
    out.append("RIFF");
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the
    // data chunk's head make 36, then the samples.
    put32(36 + dataSize);
    out.append("WAVEfmt ");
    put32(16);
    put16(format);
    put16(channels);
    put32(rate);
    // For 16 kHz, mono, 16 bits this gives 16000 * 1 * 16 / 8 = 32000 bytes per second, the figure
    // the recording lengths in these tests rest on.
    put32(rate * channels * bits / 8);
    put16(quint16(channels * bits / 8));
    put16(bits);
    out.append("data");
    put32(dataSize);
    out.append(data);
    return out;
}

// The argument lines the fixture recorded.
QStringList recordedArguments(const QString &record)
{
    // The record holds one argument per line, so a path with a blank in it still comes back as one
    // entry, and the order is the order on the command line.
    QStringList arguments;
    for (const QString &line : QString::fromUtf8(zidiReadFile(record)).split(u'\n'))
        if (line.startsWith(QLatin1String("arg=")))
            arguments << line.mid(4);
    return arguments;
}

// Gives the value of the first line with this key, or an empty string when no line has it.
QString recordedValue(const QString &record, const QString &key)
{
    // The "=" belongs to the match: without it, looking up "cwd" could also hit the "cwdmode"
    // line.
    for (const QString &line : QString::fromUtf8(zidiReadFile(record)).split(u'\n'))
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    return {};
}

// Waits with the event loop running, so timers and process signals are still delivered. A timeout
// comes back as an ordinary failure value, because calling result() on an unfinished future would
// block the test program.
TranscriptionService::FileTranscription await(QFuture<TranscriptionService::FileTranscription> future)
{
    // Generous: the 50 MB output takes a while on a busy machine.
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, 60000))
        return zidiUnexpected(TranscriptionFailure(TranscriptionError::whisperFailed(QStringLiteral("test timeout"))));
    return future.result();
}

} // namespace

// The helpers below take their paths from the test home's root, so they work only between init()
// and cleanup().
class tst_TranscriptionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void speechIsAlwaysAuthorized();
    void whisperArguments_data();
    void whisperArguments();
    void cleaning_data();
    void cleaning();
    void modelResolution_data();
    void modelResolution();
    void missingToolOrModel();
    void toolFailure();
    void plainToolRunsInAPrivateFolder_data();
    void plainToolRunsInAPrivateFolder();
    void largeOrInvalidOutput_data();
    void largeOrInvalidOutput();
    void hungToolIsStoppedByTheTimeLimit_data();
    void hungToolIsStoppedByTheTimeLimit();
    void callerCancels();
    void recognisesWavFiles_data();
    void recognisesWavFiles();
    void unreadableWavFiles_data();
    void unreadableWavFiles();
    void turkishFileRecognitionIsUnavailable();

private:
    // Puts the fixture on the test home's ~/.local/bin under `name`.
    void installTool(const QString &name);
    // Returns the path of the spoken text, or an empty string when the speech could not be made.
    QString speechWav(const QString &text, const QString &name);
    // A 16 kHz mono recording of `bytes` bytes of silence in the test home.
    QString silentWav(const QString &name, int bytes);
    // The fixture as whisper-cli, in `mode`, on a short silent recording.
    TranscriptionService::FileTranscription runWhisperCli(const QByteArray &mode);
    QString model();

    // The service holds a plain pointer to the clock, so the clock is declared before it: members
    // are destroyed in reverse order, and the service goes first.
    std::unique_ptr<ZidiTestEnvironment> m_env;
    std::unique_ptr<ZidiFakeClock> m_clock;
    std::unique_ptr<TranscriptionService> m_service;
    // The script creates this file when it runs, so its presence also tells a test that the tool
    // has started.
    QString m_record;
};

void tst_TranscriptionService::init()
{
    m_env = std::make_unique<ZidiTestEnvironment>();
    m_clock = std::make_unique<ZidiFakeClock>();
    m_service = std::make_unique<TranscriptionService>(m_clock.get());
    m_record = m_env->root() + QStringLiteral("/argv.txt");
    // The script learns from these variables where to write its record and how to behave.
    // "segments" is the default, and a test that wants another mode sets it before starting the
    // tool.
    m_env->set("WHISPER_FIXTURE_RECORD", m_record.toUtf8());
    m_env->set("WHISPER_FIXTURE_MODE", "segments");
}

void tst_TranscriptionService::cleanup()
{
    // The order is the reverse of init(): the service goes before the clock it points to, and the
    // test home goes last.
    m_service.reset();
    m_clock.reset();
    m_env.reset();
}

void tst_TranscriptionService::installTool(const QString &name)
{
    // The execute permission matters: without it the copy could not be started as a program.
    zidiWriteFile(m_env->root() + QStringLiteral("/.local/bin/") + name, zidiReadFile(fixtureScript),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString tst_TranscriptionService::model()
{
    const QString path = m_env->root() + QStringLiteral("/models/ggml-base.en.bin");
    // The content plays no part, since the script that gets this path loads no model. The tests
    // need a regular file at a known path.
    zidiWriteFile(path, "model");
    return path;
}

QString tst_TranscriptionService::speechWav(const QString &text, const QString &name)
{
    const QString path = m_env->root() + u'/' + name;
    return ZidiSpeechFixtures::makeSpeech(text, path) ? path : QString();
}

QString tst_TranscriptionService::silentWav(const QString &name, int bytes)
{
    const QString path = m_env->root() + u'/' + name;
    // At 32000 bytes per second, 320 bytes are 10 ms and 3200 bytes are 100 ms of silence.
    zidiWriteFile(path, wavBytes(1, 1, 16000, 16, QByteArray(bytes, 0)));
    return path;
}

TranscriptionService::FileTranscription tst_TranscriptionService::runWhisperCli(const QByteArray &mode)
{
    installTool(QStringLiteral("whisper-cli"));
    // This replaces the mode set by init() and has to happen before the call below starts the
    // tool.
    m_env->set("WHISPER_FIXTURE_MODE", mode);
    const QString wav = silentWav(QStringLiteral("a.wav"), 320);
    return await(m_service->transcribeWithWhisperCLI(wav, VoiceLanguageMode::english, model(), {}, nullptr));
}

void tst_TranscriptionService::speechIsAlwaysAuthorized()
{
    QCOMPARE(TranscriptionService::speechAuthorizationStatus(), SpeechAuthorizationStatus::authorized);
    // The future must be finished on return, with no event loop run in between, so a caller can
    // read the answer at once.
    QFuture<bool> request = TranscriptionService::requestSpeechAuthorization();
    QVERIFY(request.isFinished());
    QVERIFY(request.result());
}

void tst_TranscriptionService::whisperArguments_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<VoiceLanguageMode>("language");
    // The rows hold placeholders because this function runs before init() has made the test home,
    // so the real paths are not known yet.
    QTest::addColumn<QStringList>("expected"); // %M model, %F file

    // whisper-cli and whisper-cpp take the same arguments. The language is passed in all three
    // modes, with "auto" for automatic.
    const auto cpp = [](const char *code) {
        return QStringList{QStringLiteral("-m"), QStringLiteral("%M"), QStringLiteral("-f"), QStringLiteral("%F"),
                           QStringLiteral("-l"), QLatin1String(code), QStringLiteral("--no-timestamps"),
                           QStringLiteral("--no-prints")};
    };
    // The plain tool takes the recording first, without a flag. For automatic it gets no
    // --language at all, and that absence is what makes it detect the language.
    const QStringList plain{QStringLiteral("%F"), QStringLiteral("--model"), QStringLiteral("%M"),
                            QStringLiteral("--output_format"), QStringLiteral("txt")};
    QTest::newRow("whisper-cli english") << "whisper-cli" << VoiceLanguageMode::english << cpp("en");
    QTest::newRow("whisper-cli turkish") << "whisper-cli" << VoiceLanguageMode::turkish << cpp("tr");
    QTest::newRow("whisper-cli auto") << "whisper-cli" << VoiceLanguageMode::automatic << cpp("auto");
    QTest::newRow("whisper-cpp turkish") << "whisper-cpp" << VoiceLanguageMode::turkish << cpp("tr");
    QTest::newRow("whisper english") << "whisper" << VoiceLanguageMode::english
                                     << plain + QStringList{QStringLiteral("--language"), QStringLiteral("en")};
    QTest::newRow("whisper turkish") << "whisper" << VoiceLanguageMode::turkish
                                     << plain + QStringList{QStringLiteral("--language"), QStringLiteral("tr")};
    QTest::newRow("whisper auto") << "whisper" << VoiceLanguageMode::automatic << plain;
}

void tst_TranscriptionService::whisperArguments()
{
    QFETCH(QString, tool);
    QFETCH(VoiceLanguageMode, language);
    QFETCH(QStringList, expected);
    installTool(tool);
    const QString modelPath = model();
    // The blank in the name shows that the path reaches the tool as one argument and is not split
    // the way a shell would split it.
    const QString wav = silentWav(QStringLiteral("rec ording.wav"), 3200);

    const auto status = m_service->inspectWhisperEnvironment(modelPath, std::nullopt);
    // One tool is installed per row, so the name reported has to be the name the script was copied
    // under.
    QCOMPARE(status.binaryName, std::optional<QString>(tool));
    QVERIFY(status.isReady());

    const auto text = await(m_service->transcribeWithWhisperCLI(wav, language, modelPath, std::nullopt, nullptr));
    // The conditional keeps error() from being called on a success, in case the macro evaluates
    // its message even when the check passes.
    QVERIFY2(text, text ? "" : qPrintable(text.error().description()));
    QCOMPARE(text.value(), QStringLiteral("Hello there. General Kenobi."));
    // One call on the list swaps the placeholder in whichever entry holds it, so the same code
    // serves both argument orders.
    expected.replaceInStrings(QStringLiteral("%M"), modelPath).replaceInStrings(QStringLiteral("%F"), wav);
    // The whole list is compared, so an extra, missing or moved argument fails the test.
    QCOMPARE(recordedArguments(m_record), expected);
}

void tst_TranscriptionService::cleaning_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected");
    // The stamp is cut from the first line and leaves "one", the empty line and the two marker
    // lines drop out, "   two   " is trimmed, and what remains is joined with one blank: "one
    // two".
    QTest::newRow("segments and markers")
        << QStringLiteral("[00:00:00.000 --> 00:00:01.000] one\n\n[BLANK_AUDIO]\n(silence)\n   two   \n")
        << QStringLiteral("one two");
    // The stamp is also recognised with a comma before the milliseconds and with no blank between
    // the bracket and the text.
    QTest::newRow("comma milliseconds") << QStringLiteral("[00:00:01,500 --> 00:00:02,250]two words")
                                        << QStringLiteral("two words");
    QTest::newRow("under an hour") << QStringLiteral("[00:01.000 --> 00:02.500]  short form")
                                   << QStringLiteral("short form");
    // "\r\n" counts as one break, and a lone "\r", U+2028 and U+0085 break lines too, so the five
    // letters are five lines joined by four blanks.
    QTest::newRow("carriage returns and separators")
        << QStringLiteral("a\r\nb\rc\u2028d\u0085e") << QStringLiteral("a b c d e");
    // A stamp is removed at the start of a line. Anywhere else it is taken as part of what was
    // said.
    QTest::newRow("stamp only in the middle stays") << QStringLiteral("see [00:00:01.000 --> 00:00:02.000]")
                                                    << QStringLiteral("see [00:00:01.000 --> 00:00:02.000]");
    QTest::newRow("marker inside a sentence stays") << QStringLiteral("it was [BLANK_AUDIO] quiet")
                                                    << QStringLiteral("it was [BLANK_AUDIO] quiet");
    // The marker shows up as the whole line only once the stamp and the blanks after it are gone,
    // so stamps have to be removed before lines are tested for markers.
    QTest::newRow("marker after a stamp") << QStringLiteral("[00:00:00.000 --> 00:00:03.000]   [BLANK_AUDIO]")
                                          << QString();
    // The hours need two digits when they are given, so this line passes through unchanged.
    QTest::newRow("one-digit hours are not stamps") << QStringLiteral("[0:00:00.000 --> 0:00:01.000] x")
                                                    << QStringLiteral("[0:00:00.000 --> 0:00:01.000] x");
    // Both status lines vanish, the first ending in "\r\n" and the second in "\n", and the one
    // stamped line is left.
    QTest::newRow("language detection status")
        << QStringLiteral("Detecting language using up to the first 30 seconds. Use `--language` to specify the "
                          "language\r\nDetected language: Turkish\n[00:00.000 --> 00:01.000]  Merhaba.")
        << QStringLiteral("Merhaba.");
    // Without its stamp this line begins just like the status line above, so a test for that
    // beginning alone, made after the stamp is gone, would lose spoken text.
    QTest::newRow("a sentence about language detection stays")
        << QStringLiteral("[00:00.000 --> 00:03.000]  Detected language: English, said the tool.")
        << QStringLiteral("Detected language: English, said the tool.");
    QTest::newRow("empty") << QString() << QString();
}

void tst_TranscriptionService::cleaning()
{
    QFETCH(QString, output);
    QFETCH(QString, expected);
    QCOMPARE(TranscriptionService::cleanWhisperStdout(output), expected);
}

void tst_TranscriptionService::modelResolution_data()
{
    QTest::addColumn<QString>("configured");      // ~ and %R (the test root) allowed
    QTest::addColumn<QStringList>("folderEntries"); // in the models folder: name, or name/ for a folder, name| for a FIFO
    QTest::addColumn<QString>("expected");        // %R allowed; empty: none

    // Blanks and the newline around the path are trimmed and "~" becomes the home folder. The
    // configured file wins although the models folder also holds a fitting one.
    QTest::newRow("configured file, tilde and blanks")
        << QStringLiteral("  ~/my model.bin \n") << QStringList{QStringLiteral("ggml-small.bin")}
        << QStringLiteral("%R/my model.bin");
    // A configured path that leads nowhere does not end the search: the folder is tried next, and
    // there the extension matches in either case.
    QTest::newRow("missing configured, search finds capital extension")
        << QStringLiteral("%R/nothing-here.bin") << QStringList{QStringLiteral("ggml-tiny.BIN")}
        << QStringLiteral("%R/models/ggml-tiny.BIN");
    QTest::newRow("prefix is case-sensitive") << QString() << QStringList{QStringLiteral("GGML-tiny.bin")}
                                              << QString();
    QTest::newRow("extension without prefix") << QString() << QStringList{QStringLiteral("base.bin")} << QString();
    // The configured path exists but is a folder, which counts the same as a missing file, so the
    // search picks ggml-a.bin.
    QTest::newRow("configured folder refused, search goes on")
        << QStringLiteral("%R/models/folder") << QStringList{QStringLiteral("folder/"), QStringLiteral("ggml-a.bin")}
        << QStringLiteral("%R/models/ggml-a.bin");
    // Opening a FIFO for reading waits for a writer, so taking one as a model could hang the tool.
    // Its name lacks the "ggml-" prefix too, so the folder search finds nothing either.
    QTest::newRow("configured FIFO refused") << QStringLiteral("%R/models/pipe.bin")
                                             << QStringList{QStringLiteral("pipe.bin|")} << QString();
    // The name fits both prefix and extension, so the kind of entry has to be checked as well as
    // its name.
    QTest::newRow("folder named like a model refused") << QString() << QStringList{QStringLiteral("ggml-dir.bin/")}
                                                       << QString();
    QTest::newRow("FIFO named like a model refused") << QString() << QStringList{QStringLiteral("ggml-fifo.bin|")}
                                                     << QString();
    // Nothing stands between the prefix and the extension here, and the name still counts as a
    // model.
    QTest::newRow("hidden entries count") << QString() << QStringList{QStringLiteral("ggml-.bin")}
                                          << QStringLiteral("%R/models/ggml-.bin");
    QTest::newRow("nothing anywhere") << QString() << QStringList{} << QString();
}

void tst_TranscriptionService::modelResolution()
{
    QFETCH(QString, configured);
    QFETCH(QStringList, folderEntries);
    QFETCH(QString, expected);
    const QString root = m_env->root();
    // This file is there in each row but lies outside the models folder, so a row gets it only by
    // configuring its path.
    zidiWriteFile(root + QStringLiteral("/my model.bin"), "model");
    const QString folder = root + QStringLiteral("/models");
    QVERIFY(QDir().mkpath(folder));
    for (const QString &entry : std::as_const(folderEntries)) {
        // The last character of the entry picks its kind. The "|" is cut off before the FIFO is
        // made, while a trailing "/" does no harm to mkpath.
        if (entry.endsWith(u'/'))
            QVERIFY(QDir().mkpath(folder + u'/' + entry));
        else if (entry.endsWith(u'|'))
            QCOMPARE(::mkfifo(QFile::encodeName(folder + u'/' + entry.chopped(1)).constData(), 0600), 0);
        else
            zidiWriteFile(folder + u'/' + entry, "model");
    }
    configured.replace(QStringLiteral("%R"), root);
    expected.replace(QStringLiteral("%R"), root);

    const auto status = m_service->inspectWhisperEnvironment(configured, folder);
    // A missing path is turned into an empty string here, which is how the rows write "none".
    QCOMPARE(status.resolvedModelPath.value_or(QString()), expected);
    QCOMPARE(status.hasModel(), !expected.isEmpty());
    // The hint is expected in each row, also when a model was found.
    QVERIFY(!status.installHint.isEmpty());
}

void tst_TranscriptionService::missingToolOrModel()
{
    const QString wav = silentWav(QStringLiteral("a.wav"), 320);
    // The model exists at this point, so the missing tool is what the error has to name.
    auto result = await(m_service->transcribeWithWhisperCLI(wav, VoiceLanguageMode::english, model(), {}, nullptr));
    QVERIFY(!result);
    QCOMPARE(result.error(), TranscriptionFailure(TranscriptionError::whisperBinaryMissing()));
    QVERIFY(result.error().description(ZidiLanguage::en).contains(QStringLiteral("whisper-cli")));

    installTool(QStringLiteral("whisper-cli"));
    // model() writes the file anew just to give its path, and the removal then leaves the test
    // home with a tool but no model.
    QFile::remove(model());
    for (const QString &configured : {QString(), QStringLiteral(" /nowhere/model.bin ")}) {
        result = await(m_service->transcribeWithWhisperCLI(wav, VoiceLanguageMode::english, configured, {}, nullptr));
        QVERIFY(!result);
        // The path as the user typed it, blanks and all.
        QCOMPARE(result.error(), TranscriptionFailure(TranscriptionError::whisperModelMissing(configured)));
    }
    // The result still holds the last round of the loop, the one with the typed path, and its
    // message must end with that path unchanged.
    QVERIFY(result.error().description(ZidiLanguage::en).endsWith(QStringLiteral(" /nowhere/model.bin ")));
    QCOMPARE(TranscriptionError::whisperModelMissing({}).description(ZidiLanguage::en),
             QStringLiteral("Whisper model file not found at: (not configured)"));
    // The script would have left its record on starting, so the check covers the run without a
    // tool and both runs without a model.
    QVERIFY(!QFile::exists(m_record)); // nothing ran
}

void tst_TranscriptionService::toolFailure()
{
    const auto result = runWhisperCli("fail");
    QVERIFY(!result);
    // The payload is compared whole, so the tool's message has to arrive without added text or a
    // line end.
    QCOMPARE(result.error(),
             TranscriptionFailure(TranscriptionError::whisperFailed(QStringLiteral("model could not be loaded"))));
    QVERIFY(QFile::exists(m_env->root() + QStringLiteral("/a.wav"))); // the recording stays for the caller
}

void tst_TranscriptionService::plainToolRunsInAPrivateFolder_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<VoiceLanguageMode>("language");
    QTest::addColumn<QString>("expected");
    QTest::newRow("english") << QByteArray("plain") << VoiceLanguageMode::english
                             << QStringLiteral("hello from the plain tool");
    // Left to find the language, it reports it on standard output before
    // the segments: not part of the text.
    QTest::newRow("language detected") << QByteArray("detect") << VoiceLanguageMode::automatic
                                       << QStringLiteral("Hello there.");
}

void tst_TranscriptionService::plainToolRunsInAPrivateFolder()
{
    QFETCH(QByteArray, mode);
    QFETCH(VoiceLanguageMode, language);
    QFETCH(QString, expected);
    installTool(QStringLiteral("whisper"));
    m_env->set("WHISPER_FIXTURE_MODE", mode);
    const QString wav = silentWav(QStringLiteral("dictation.wav"), 320);
    const auto result = await(m_service->transcribeWithWhisperCLI(wav, language, model(), {}, nullptr));
    QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
    QCOMPARE(result.value(), expected);

    // The script notes the folder it was started in, which is where the plain tool leaves its text
    // file.
    const QString folder = recordedValue(m_record, QStringLiteral("cwd"));
    // This has to come first: with an empty string the checks on the folder below would pass
    // without showing anything.
    QVERIFY(!folder.isEmpty());
    QVERIFY(folder != QDir::currentPath());
    // Mode 700 lets the owner alone enter the folder, which keeps the dictated text from other
    // users while the tool runs.
    QCOMPARE(recordedValue(m_record, QStringLiteral("cwdmode")), QStringLiteral("700"));
    // The dictated text it wrote went away with its folder.
    QVERIFY(!QFileInfo::exists(folder));
    // The text file takes its name from the recording, dictation.wav, and would turn up here if
    // the tool ran in the test's own folder.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("dictation.txt"))));
}

void tst_TranscriptionService::largeOrInvalidOutput_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<qsizetype>("words");
    QTest::addColumn<QString>("contains");
    // The size is that of the tool's raw output. The cleaned text is expected to hold 1,600,000
    // words.
    QTest::newRow("50 MB") << QByteArray("big") << qsizetype(1600000) << QStringLiteral("word word");
    // Bytes that are not valid UTF-8 turn into the replacement character U+FFFD, and the
    // transcription still succeeds.
    QTest::newRow("invalid UTF-8") << QByteArray("binary") << qsizetype(3) << QStringLiteral("\uFFFD");
}

void tst_TranscriptionService::largeOrInvalidOutput()
{
    QFETCH(QByteArray, mode);
    QFETCH(qsizetype, words);
    QFETCH(QString, contains);
    const auto result = runWhisperCli(mode);
    QVERIFY(result);
    // Cleaned text has single blanks between words, so n words have n - 1 blanks: 1,600,000 words
    // show 1,599,999 of them. A doubled blank or one at an end would spoil the count.
    QCOMPARE(result.value().count(u' ') + 1, words);
    QVERIFY(result.value().contains(contains));
    // A bracket left over would mean that some stamp in the output was not removed.
    QVERIFY(!result.value().contains(u'['));
}

void tst_TranscriptionService::hungToolIsStoppedByTheTimeLimit_data()
{
    QTest::addColumn<int>("recordingSeconds");
    QTest::addColumn<double>("limit");
    // Ten times 2 s would be 20 s, below the least limit of 120 s, so 120 applies. For 20 s the
    // tenfold, 200, is the larger and wins.
    QTest::newRow("short recording: two minutes") << 2 << 120.0;
    QTest::newRow("20 s recording: ten times as long") << 20 << 200.0;
}

void tst_TranscriptionService::hungToolIsStoppedByTheTimeLimit()
{
    QFETCH(int, recordingSeconds);
    QFETCH(double, limit);
    installTool(QStringLiteral("whisper-cli"));
    m_env->set("WHISPER_FIXTURE_MODE", "hang");
    // 32000 bytes make one second, so the 20 s row writes 640,000 bytes, and the service can tell
    // the length from the recording itself.
    const QString wav = silentWav(QStringLiteral("a.wav"), recordingSeconds * 32000);
    // The test keeps its own hold on the token, so it can see when the service cancels it.
    auto token = std::make_shared<ZidiProcessCancellation>();
    auto future = m_service->transcribeWithWhisperCLI(wav, VoiceLanguageMode::english, model(), {}, token);
    // The record appears once the script runs. Moving the clock before that would not test the
    // stopping of a running tool.
    QTRY_VERIFY(QFile::exists(m_record));
    // The two steps stand on either side of the limit: for 120 the clock goes to 119, where
    // nothing may happen yet, and then to 121.
    m_clock->advance(limit - 1);
    QVERIFY(!token->isCancelled());
    QVERIFY(!future.isFinished());
    m_clock->advance(2);
    const auto result = await(future);
    QVERIFY(!result);
    // The time limit stops the tool through the caller's own token, yet the result is reported as
    // a failed run and not as a cancellation, unlike in callerCancels().
    QVERIFY(token->isCancelled());
    const TranscriptionError *error = result.error().transcriptionError();
    // The pointer is null when the failure is of another kind, so it is checked before it is read.
    QVERIFY(error);
    QCOMPARE(error->kind, TranscriptionError::Kind::whisperFailed);
    // The message names the limit in whole seconds, "120" or "200", so the reader learns how long
    // the tool was given.
    QVERIFY(error->payload.contains(QString::number(int(limit))));
}

void tst_TranscriptionService::callerCancels()
{
    installTool(QStringLiteral("whisper-cli"));
    m_env->set("WHISPER_FIXTURE_MODE", "hang");
    const QString wav = silentWav(QStringLiteral("a.wav"), 320);
    auto token = std::make_shared<ZidiProcessCancellation>();
    auto future = m_service->transcribeWithWhisperCLI(wav, VoiceLanguageMode::english, model(), {}, token);
    QTRY_VERIFY(QFile::exists(m_record));
    // The token is cancelled once the tool is known to run, so this tests stopping a live process
    // and not a refusal to start one.
    token->cancel();
    const auto result = await(future);
    QVERIFY(!result);
    QVERIFY(result.error().isCancelled());
    // The run's limit went with it.
    QTRY_COMPARE(m_clock->pendingCount(), 0);
}

void tst_TranscriptionService::recognisesWavFiles_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QStringList>("soxEffects"); // empty: the 16 kHz mono fixture as is
    QTest::newRow("16 kHz mono") << QStringLiteral("the quick brown fox jumps over the lazy dog") << QStringList{};
    // This row needs both resampling and mixing down, as the speech is turned into two channels at
    // 44.1 kHz first.
    QTest::newRow("44.1 kHz stereo") << QStringLiteral("the weather is nice today so we can walk to the park")
                                     << QStringList{QStringLiteral("-r"), QStringLiteral("44100"),
                                                    QStringLiteral("-c"), QStringLiteral("2")};
}

void tst_TranscriptionService::recognisesWavFiles()
{
    QFETCH(QString, phrase);
    QFETCH(QStringList, soxEffects);
    QString wav = speechWav(phrase, QStringLiteral("speech.wav"));
    QVERIFY(!wav.isEmpty());
    if (!soxEffects.isEmpty()) {
        const QString converted = m_env->root() + QStringLiteral("/converted.wav");
        // sox applies format options to the file name that follows them, so the rate and channel
        // count describe the output. -R makes its random numbers repeat, which keeps the dithered
        // samples the same from run to run.
        QVERIFY(ZidiSpeechFixtures::run(QStringLiteral("sox"),
                                        QStringList{QStringLiteral("-R"), wav} + soxEffects + QStringList{converted}));
        wav = converted;
    }
    const auto result = await(m_service->transcribeWAVWithAppleSpeech(wav, VoiceLanguageMode::english, {}));
    QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
    // Recognition of made speech is not exact, so half of the phrase's words are enough to pass.
    QVERIFY2(SpeechTest::sharedWordRatio(phrase, result.value()) >= 0.5, qPrintable(result.value()));
    QVERIFY2(!SpeechTest::hasDecoderMarkers(result.value()), qPrintable(result.value()));
}

void tst_TranscriptionService::unreadableWavFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kind"); // "file" (content), "folder", "fifo", "missing"
    QTest::addColumn<int>("expected"); // WavFileError::Kind, or -1 for an empty transcript
    // One second of silence at 16 kHz mono, long enough that a row using it is refused for its
    // header and not for want of data.
    const QByteArray second(32000, 0);
    // The kinds are kept as plain numbers so that the same column can hold -1 for the rows that
    // must succeed.
    const auto notWav = int(WavFileError::Kind::notWav);
    const auto unsupported = int(WavFileError::Kind::unsupportedFormat);
    const auto unreadable = int(WavFileError::Kind::unreadable);
    QTest::newRow("empty file") << QByteArray() << "file" << notWav;
    QTest::newRow("not RIFF") << QByteArray("ID3\x03 this is an mp3") << "file" << notWav;
    // 30 bytes are the 12 of the RIFF head, the 8 of the chunk head and 10 of the 16 format bytes,
    // so the file ends inside the format chunk.
    QTest::newRow("header cut short") << wavBytes(1, 1, 16000, 16, {}).left(30) << "file" << notWav;
    QTest::newRow("no samples") << wavBytes(1, 1, 16000, 16, {}) << "file" << -1;
    // The header promises 64000 bytes, two seconds, but 1001 follow: 500 whole samples and half of
    // another. The reader has to take what is there and drop the odd byte.
    QTest::newRow("data cut short") << wavBytes(1, 1, 16000, 16, QByteArray(1001, 0), 64000) << "file" << -1;
    QTest::newRow("8-bit") << wavBytes(1, 1, 16000, 8, second) << "file" << unsupported;
    // Format 3 is floating point in the WAV standard, while the readable rows use format 1,
    // integer PCM.
    QTest::newRow("float") << wavBytes(3, 1, 16000, 32, second) << "file" << unsupported;
    // Zero channels would make a sample frame 0 bytes long, and a zero rate gives no duration, so
    // both are refused before such numbers are used.
    QTest::newRow("no channels") << wavBytes(1, 0, 16000, 16, second) << "file" << unsupported;
    QTest::newRow("rate zero") << wavBytes(1, 1, 0, 16, second) << "file" << unsupported;
    QTest::newRow("folder") << QByteArray() << "folder" << unreadable;
    // No writer ever opens this FIFO, so a plain open for reading would hang. The service has to
    // see what it is beforehand.
    QTest::newRow("FIFO") << QByteArray() << "fifo" << unreadable;
    QTest::newRow("missing") << QByteArray() << "missing" << unreadable;
}

void tst_TranscriptionService::unreadableWavFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QFETCH(int, expected);
    const QString path = m_env->root() + QStringLiteral("/input.wav");
    // For "missing" none of the branches applies, and the path is left without a file.
    if (kind == QLatin1String("file"))
        zidiWriteFile(path, content);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    const auto result = await(m_service->transcribeWAVWithAppleSpeech(path, VoiceLanguageMode::english, {}));
    if (expected < 0) {
        // Silence, whole or cut short: no text, no error.
        QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
        QCOMPARE(result.value(), QString());
        return;
    }
    QVERIFY(!result);
    const WavFileError *error = result.error().wavFileError();
    QVERIFY(error);
    QCOMPARE(int(error->kind), expected);
    // The error carries the path as it was passed in, so a message can name the file.
    QCOMPARE(error->path, path);
    QVERIFY(!error->description(ZidiLanguage::tr).isEmpty());
}

void tst_TranscriptionService::turkishFileRecognitionIsUnavailable()
{
    const QString wav = speechWav(QStringLiteral("merhaba dünya"), QStringLiteral("tr.wav"));
    const auto result = await(m_service->transcribeWAVWithAppleSpeech(wav, VoiceLanguageMode::turkish, {}));
    QVERIFY(!result);
    // Turkish is refused with the locale that was asked for, not answered with an empty or English
    // transcript.
    QCOMPARE(result.error(), TranscriptionFailure(TranscriptionError::recognizerUnavailable(QStringLiteral("tr-TR"))));
}

// The main function without a GUI needs no display but still gives the event loop the waits depend
// on. The .moc include has to follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_TranscriptionService)
#include "tst_TranscriptionService.moc"
