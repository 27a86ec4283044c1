/*
 * Checks how the service polishes transcripts, summarises meetings and handles API keys, with an
 * HTTP server on this machine in the place of the AI service. A typical test queues one canned
 * reply, makes the call and compares the result with what the offline text processor gives for the
 * same input. It then looks at the request the server recorded and at the warning the fallback
 * logged. Server and service are new for each test and data row, while the environment and the
 * process-wide log last for the whole run, so warnings are judged against a count taken in init().
 */
#include "VozoZododCore/Transcription/TranscriptionService.h"

#include "RedaZav/AIClient/ZidiAIClient.h"
#include "RedaZav/Keychain/ZidiKeychainStore.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// The log line is this prefix followed by the description of the error, so a change of wording in
// the service has to be made here as well.
const QString polishFallback = QStringLiteral("AI polish unavailable, fell back to offline rules: ");
const QString summaryFallback = QStringLiteral("AI meeting summary failed, fell back to offline extractor: ");
// Used twice: the server sends it, and verifyWarning() parses it to work out the log line to
// expect.
const QByteArray serverErrorBody = R"({"error":{"message":"model exploded"}})";

// The ways the server can reply. A blank reply leads to the offline text just as the three
// failures do, but without a warning.
enum class Answer { success, serverError, blank, dropped, cutShort };

// Builds the server's reply. The content goes into the answer only for success; the other cases
// have fixed replies.
ZidiHttpResponse response(Answer answer, const QByteArray &content)
{
    switch (answer) {
    case Answer::success: {
        const QJsonObject message{{QStringLiteral("content"), QString::fromUtf8(content)}};
        const QJsonObject choice{{QStringLiteral("message"), message}};
        return ZidiHttpResponse::json(
            200, QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson());
    }
    case Answer::serverError:
        return ZidiHttpResponse::json(500, serverErrorBody);
    case Answer::blank:
        // The status is 200 and the JSON is valid, but the text holds just blanks and a newline,
        // so there is nothing to use.
        return ZidiHttpResponse::json(200, R"({"choices":[{"message":{"content":"  \n "}}]})");
    case Answer::dropped:
        return ZidiHttpResponse::dropped();
    case Answer::cutShort: {
        // The head promises more body than comes before the connection ends.
        ZidiHttpResponse cut = ZidiHttpResponse::streamed(200, "application/json", {QByteArray("{\"choices\":[{\"mess")}, 0);
        // 4096 bytes are announced and 18 are sent, so the client can tell a broken connection
        // from a short but complete answer.
        cut.headers.append({QByteArray("Content-Length"), QByteArray("4096")});
        return cut;
    }
    }
    return {};
}

// The system and user prompt of a recorded request.
std::pair<QString, QString> prompts(const ZidiHttpRequest &request)
{
    // The system prompt is expected first and the user prompt second. An entry that is not there
    // reads as an empty string and then fails the comparison.
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
    return {messages.at(0).toObject().value(QStringLiteral("content")).toString(),
            messages.at(1).toObject().value(QStringLiteral("content")).toString()};
}

// Waits with the event loop running, so network events are still handled. After 15 seconds it
// returns a default-made value, which leaves the caller's own checks to fail instead of blocking
// in result().
template <typename T>
T await(QFuture<T> future)
{
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, 15000))
        return T{};
    return future.result();
}

MeetingSession meetingOf(const QStringList &texts)
{
    MeetingSession session;
    double at = 0;
    for (const QString &text : texts) {
        MeetingTranscriptSegment segment;
        segment.id = QUuid::createUuid();
        segment.startSeconds = at;
        // The inner assignment runs first, so the end is the start plus 5 and the next segment
        // begins there: 0 to 5, 5 to 10, 10 to 15.
        segment.endSeconds = at += 5;
        segment.text = text;
        session.segments.append(segment);
    }
    return session;
}

} // namespace

class tst_TranscriptionServicePolish : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void polish_data();
    void polish();
    void polishWithoutRequest_data();
    void polishWithoutRequest();
    void summary_data();
    void summary();
    void summaryWithoutRequest();
    void summarySendsAtMost12000Characters();
    void checkboxItems_data();
    void checkboxItems();
    void keys();
    void keyReachesOnlyOpenAI_data();
    void keyReachesOnlyOpenAI();

private:
    // The endpoint is taken from the running server, so this works only after init() has started
    // it.
    VoiceSettings settings(ZidiAIProvider provider = ZidiAIProvider::ollamaLocal) const;
    // The newest warning in category "ai" logged since the test began.
    QString newWarning() const;
    // The fallback's log line: exact for a server error, the prefix for a
    // dropped or cut connection (whose text comes from the network stack),
    // and no line at all for an answer, blank or not.
    void verifyWarning(Answer answer, const QString &prefix) const;

    std::unique_ptr<ZidiTestEnvironment> m_env;
    std::unique_ptr<ZidiLocalHttpServer> m_server;
    std::unique_ptr<TranscriptionService> m_service;
    // The number of warnings already in the log when the test began, against which newWarning()
    // decides whether one was added.
    int m_warningsBefore = 0;
};

// The environment is not renewed between tests, because the log made in its folder outlives each
// of them.
void tst_TranscriptionServicePolish::initTestCase()
{
    // The process-wide log is made once: in a folder of this test's own.
    m_env = std::make_unique<ZidiTestEnvironment>();
}

void tst_TranscriptionServicePolish::init()
{
    m_server = std::make_unique<ZidiLocalHttpServer>();
    // The server has to listen before settings() asks it for a URL.
    QVERIFY(m_server->listen());
    m_service = std::make_unique<TranscriptionService>();
    // The log is shared by all tests of the run, so earlier warnings are counted and left out. At
    // most 1000 are asked for, so a new one shows up in the count as long as the run stays below
    // that number.
    m_warningsBefore = int(ZidiAppLogger::shared(QStringLiteral("VozoZodod")).recentEntries(1000, ZidiLogLevel::Warn).size());
}

void tst_TranscriptionServicePolish::cleanup()
{
    // The service goes first, so that it is gone before the server it may still be talking to.
    m_service.reset();
    m_server.reset();
}

VoiceSettings tst_TranscriptionServicePolish::settings(ZidiAIProvider provider) const
{
    VoiceSettings s;
    s.language = VoiceLanguageMode::english;
    s.polishMode = TextPolishMode::cleanPunctuation;
    s.enableAIPolish = true;
    // Whatever the provider, requests go to the local server. The provider decides how the API key
    // is treated.
    s.aiConfig = ZidiAIConfig(provider, m_server->url(QStringLiteral("/v1/chat")).toString(), QStringLiteral("m"));
    return s;
}

QString tst_TranscriptionServicePolish::newWarning() const
{
    const auto entries = ZidiAppLogger::shared(QStringLiteral("VozoZodod")).recentEntries(1000, ZidiLogLevel::Warn);
    // No growth in the count means that nothing was logged, and the empty string says so.
    if (int(entries.size()) <= m_warningsBefore)
        return {};
    const ZidiLogEntry &newest = entries.first();
    // A warning from elsewhere gives a text that matches none of the expected prefixes, so it
    // cannot pass for the fallback's line or for silence.
    return newest.category == QLatin1String("ai") ? newest.message : QStringLiteral("(other category)");
}

// A check that fails in here ends this helper and not the calling test, though the test is still
// marked as failed. The callers therefore use it as their last step.
void tst_TranscriptionServicePolish::verifyWarning(Answer answer, const QString &prefix) const
{
    switch (answer) {
    case Answer::serverError:
        // The expected text is built with the client's own error parser, so this checks that the
        // description reaches the log, not how it is worded.
        QCOMPARE(newWarning(), prefix + ZidiAIClient::parseHTTPError(500, serverErrorBody).description());
        break;
    case Answer::dropped:
        QVERIFY2(newWarning().startsWith(prefix), qPrintable(newWarning()));
        break;
    case Answer::cutShort:
        // Said as what it was: the connection failed.
        QVERIFY2(newWarning().startsWith(prefix + QStringLiteral("Could not reach the AI service: ")),
                 qPrintable(newWarning()));
        break;
    default:
        // This covers success and the blank answer. The blank one falls back to the offline text
        // too, but silently.
        QCOMPARE(newWarning(), QString());
    }
}

void tst_TranscriptionServicePolish::polish_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<TextPolishMode>("mode");
    QTest::addColumn<VoiceLanguageMode>("language");
    QTest::addColumn<bool>("usedAI");
    QTest::newRow("success") << Answer::success << TextPolishMode::cleanPunctuation << VoiceLanguageMode::english << true;
    QTest::newRow("success, Turkish email") << Answer::success << TextPolishMode::email << VoiceLanguageMode::turkish
                                            << true;
    QTest::newRow("server error") << Answer::serverError << TextPolishMode::summary << VoiceLanguageMode::english
                                  << false;
    // The server did answer here, yet usedAI must be false, since the text handed back is the
    // offline one.
    QTest::newRow("blank answer") << Answer::blank << TextPolishMode::codeNotes << VoiceLanguageMode::english << false;
    QTest::newRow("dropped connection") << Answer::dropped << TextPolishMode::cleanPunctuation
                                        << VoiceLanguageMode::english << false;
    QTest::newRow("answer cut after its head") << Answer::cutShort << TextPolishMode::cleanPunctuation
                                               << VoiceLanguageMode::english << false;
}

void tst_TranscriptionServicePolish::polish()
{
    QFETCH(Answer, answer);
    QFETCH(TextPolishMode, mode);
    QFETCH(VoiceLanguageMode, language);
    QFETCH(bool, usedAI);
    VoiceSettings s = settings();
    s.polishMode = mode;
    s.language = language;
    const QString raw = QStringLiteral("um so the meeting is moved to friday");
    // Made with the same settings the service gets. It serves twice: as the text the model should
    // receive and as the result when the answer cannot be used.
    const QString offline = VoiceTextProcessor::process(raw, language, mode, s.removeFillers, {});
    // The blanks and the newline around the sentence have to be gone from the result.
    m_server->enqueue(response(answer, "  The meeting moves to Friday.\n"));

    const PolishResult result = await(m_service->polishTranscript(raw, s, {}));
    // The outer parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE(result, (usedAI ? PolishResult{QStringLiteral("The meeting moves to Friday."), true}
                             : PolishResult{offline, false}));
    // (The network stack may send a request again once on a dropped connection.)
    QVERIFY(!m_server->requests().isEmpty());
    // The model gets the offline text, never the raw one, under the mode's prompt.
    QCOMPARE(prompts(m_server->requests().first()),
             std::make_pair(TranscriptionService::polishSystemPrompt(mode, language == VoiceLanguageMode::turkish),
                            offline));
    verifyWarning(answer, polishFallback);
}

void tst_TranscriptionServicePolish::polishWithoutRequest_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<TextPolishMode>("mode");
    QTest::addColumn<bool>("enabled");
    // Raw mode sends nothing even with AI polish switched on.
    QTest::newRow("raw mode") << QStringLiteral("hello world") << TextPolishMode::raw << true;
    QTest::newRow("AI switched off") << QStringLiteral("hello world") << TextPolishMode::email << false;
    // Removing the fillers leaves no text to send, so the offline step has to run before the
    // service decides on a request.
    QTest::newRow("only fillers spoken") << QStringLiteral("um uh") << TextPolishMode::cleanPunctuation << true;
    QTest::newRow("nothing spoken") << QString() << TextPolishMode::cleanPunctuation << true;
}

void tst_TranscriptionServicePolish::polishWithoutRequest()
{
    QFETCH(QString, raw);
    QFETCH(TextPolishMode, mode);
    QFETCH(bool, enabled);
    VoiceSettings s = settings();
    s.polishMode = mode;
    s.enableAIPolish = enabled;
    QFuture<PolishResult> future = m_service->polishTranscript(raw, s, {});
    // The future is finished on return, before any event loop has run, so the result cannot have
    // come from the network.
    QVERIFY(future.isFinished());
    // The literal true is the filler setting, which settings() leaves at its default. A different
    // default would have to be matched here.
    QCOMPARE(future.result(), (PolishResult{VoiceTextProcessor::process(raw, s.language, mode, true, {}), false}));
    QVERIFY(m_server->requests().isEmpty());
}

void tst_TranscriptionServicePolish::summary_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("actionItems"); // empty: the offline ones
    QTest::addColumn<bool>("usedAI");
    // Two items come out: the dash line, and the starred one with its tab and extra blanks
    // trimmed. The ticked box and the plain bullet give none.
    QTest::newRow("answer with items")
        << Answer::success << QByteArray("## Summary\n- budget agreed\n\n## Action Items\n- [ ] Send the slides\n"
                                         "\t* [ ]   Book the room  \n- [x] Done already\n- plain bullet\n")
        << QStringList{QStringLiteral("Send the slides"), QStringLiteral("Book the room")} << true;
    // The AI's text is kept and usedAI stays true, but with no open boxes in it the action items
    // come from the offline summary.
    QTest::newRow("answer without items") << Answer::success << QByteArray("## Summary\n- nothing to do\n")
                                          << QStringList{} << true;
    QTest::newRow("server error") << Answer::serverError << QByteArray() << QStringList{} << false;
    QTest::newRow("blank answer") << Answer::blank << QByteArray() << QStringList{} << false;
    QTest::newRow("dropped connection") << Answer::dropped << QByteArray() << QStringList{} << false;
    QTest::newRow("answer cut after its head") << Answer::cutShort << QByteArray() << QStringList{} << false;
}

void tst_TranscriptionServicePolish::summary()
{
    QFETCH(Answer, answer);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, actionItems);
    QFETCH(bool, usedAI);
    // The blank segment in the middle is part of the input, so both the offline summary and the
    // transcript text have to cope with it.
    const MeetingSession meeting = meetingOf({QStringLiteral("We need to send the slides by Monday."),
                                              QStringLiteral("  "), QStringLiteral("Ali will book the room.")});
    const VoiceSettings s = settings();
    const OfflineMeetingSummary offline = VoiceTextProcessor::generateOfflineMeetingSummary(meeting.segments, s.language);
    m_server->enqueue(response(answer, content));

    const MeetingSummaryResult result = await(m_service->summarizeMeeting(meeting, s));
    QCOMPARE(result.usedAI, usedAI);
    if (usedAI) {
        // The summary is the whole answer with its ends trimmed, and the action item lines stay in
        // it.
        QCOMPARE(result.summary.summaryMarkdown, QString::fromUtf8(content).trimmed());
        // An empty list in the row stands for the offline items, which the service uses when the
        // answer holds none.
        QCOMPARE(result.summary.actionItems, actionItems.isEmpty() ? offline.actionItems : actionItems);
    } else {
        QCOMPARE(result.summary, offline);
    }
    QVERIFY(!m_server->requests().isEmpty());
    // The argument false asks for the prompt that is not Turkish, in line with the English
    // settings.
    QCOMPARE(prompts(m_server->requests().first()),
             std::make_pair(TranscriptionService::meetingSummarySystemPrompt(false), meeting.fullTranscriptText()));
    verifyWarning(answer, summaryFallback);
}

void tst_TranscriptionServicePolish::summaryWithoutRequest()
{
    VoiceSettings s = settings();
    // AI is switched on here, but segments of blanks and nothing give no transcript to send.
    const MeetingSession silent = meetingOf({QStringLiteral(" "), QString()});
    QFuture<MeetingSummaryResult> future = m_service->summarizeMeeting(silent, s);
    QVERIFY(future.isFinished());
    QVERIFY(!future.result().usedAI);

    // The switch named for polishing also governs meeting summaries: with it off, the offline
    // summary comes back at once.
    s.enableAIPolish = false;
    s.polishMode = TextPolishMode::email; // plays no part
    const MeetingSession meeting = meetingOf({QStringLiteral("We agreed on the budget.")});
    future = m_service->summarizeMeeting(meeting, s);
    QVERIFY(future.isFinished());
    QCOMPARE(future.result(),
             (MeetingSummaryResult{VoiceTextProcessor::generateOfflineMeetingSummary(meeting.segments, s.language),
                                   false}));
    // Checked once at the end, this covers both calls above.
    QVERIFY(m_server->requests().isEmpty());
}

void tst_TranscriptionServicePolish::summarySendsAtMost12000Characters()
{
    // 12,001 user-perceived characters, each two code units (an accent on
    // an "e" as a combining mark): 12,000 of them are sent, none cut in half.
    const QString character = QStringLiteral("e\u0301");
    // That makes 24,002 code units. A limit counted in code units would stop after 6,000
    // characters.
    const MeetingSession meeting = meetingOf({character.repeated(12001)});
    m_server->enqueue(response(Answer::success, "## Summary"));
    QVERIFY(await(m_service->summarizeMeeting(meeting, settings())).usedAI);
    QCOMPARE(m_server->requests().size(), 1);
    // The text sent is 24,000 code units long and ends with a whole character, the accent still on
    // its "e".
    QCOMPARE(prompts(m_server->requests().first()).second, character.repeated(12000));
}

void tst_TranscriptionServicePolish::checkboxItems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    // Either marker may be indented with blanks or tabs, and what trails the text, here a tab and
    // the "\r" of a "\r\n", is trimmed away.
    QTest::newRow("both markers, blanks and tabs")
        << QStringLiteral("- [ ] one\n  * [ ]   two\t\r\n\t- [ ] three") << QStringList{"one", "two", "three"};
    // Ticked boxes count as done in either case of the letter, and bullets without a box are not
    // tasks.
    QTest::newRow("ticked boxes and bullets are not items")
        << QStringLiteral("- [x] done\n- [X] done\n- plain\n* also plain") << QStringList{};
    // A box with nothing but blanks after it, or nothing at all, gives no item, not an empty one.
    QTest::newRow("a marker without text") << QStringLiteral("- [ ] \n- [ ]\t \n- [ ]") << QStringList{};
    // The first line lacks the blank after the box, the second the one between dash and box.
    QTest::newRow("marker needs its blank") << QStringLiteral("- [ ]x\n-[ ] y") << QStringList{};
}

void tst_TranscriptionServicePolish::checkboxItems()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(TranscriptionService::extractCheckboxItems(text), items);
}

void tst_TranscriptionServicePolish::keys()
{
    ZIDI_REQUIRE_SERVICE("secrets");
    const auto openAI = ZidiAIProvider::openAI;
    // The blanks and the newline a pasted key may bring along are trimmed before it is stored, as
    // the next check shows.
    QVERIFY(TranscriptionService::saveAPIKey(QStringLiteral("  sk-test-1 \n"), openAI, QString()));
    QCOMPARE(TranscriptionService::loadAPIKey(openAI), std::optional<QString>(QStringLiteral("sk-test-1")));
    QVERIFY(TranscriptionService::hasAPIKey(openAI));
    // The store is read directly here, to pin the service name and the account "openAI" that an
    // already saved key is found under.
    QCOMPARE(ZidiKeychainStore::load(QLatin1String(TranscriptionService::keychainService), QStringLiteral("openAI")),
             std::optional<QString>(QStringLiteral("sk-test-1")));

    // A key of blanks stored by someone else counts as none.
    QVERIFY(ZidiKeychainStore::save(QStringLiteral("   "), QLatin1String(TranscriptionService::keychainService),
                                    QStringLiteral("openAI")));
    // The item exists, but blanks are not a usable key, so neither the check nor the lookup may
    // report one.
    QVERIFY(!TranscriptionService::hasAPIKey(openAI));
    QCOMPARE(TranscriptionService::resolvedAPIKey(ZidiAIConfig(openAI)), std::nullopt);

    // Saving a blank key removes the item.
    QVERIFY(TranscriptionService::saveAPIKey(QStringLiteral("sk-2"), openAI, QString()));
    // A key is stored first, so that the blank one has something to remove.
    QVERIFY(TranscriptionService::saveAPIKey(QStringLiteral(" \t"), openAI, QString()));
    QCOMPARE(TranscriptionService::loadAPIKey(openAI), std::nullopt);

    // Only OpenAI's key is ever handed out.
    QVERIFY(TranscriptionService::saveAPIKey(QStringLiteral("local-key"), ZidiAIProvider::ollamaLocal, QString()));
    // The key is stored and reported for the local provider as well. It is the lookup for a
    // request that withholds it.
    QVERIFY(TranscriptionService::hasAPIKey(ZidiAIProvider::ollamaLocal));
    QCOMPARE(TranscriptionService::resolvedAPIKey(ZidiAIConfig(ZidiAIProvider::ollamaLocal)), std::nullopt);
    // Removes the key again, so that it is not left in the store for later tests.
    TranscriptionService::saveAPIKey(QString(), ZidiAIProvider::ollamaLocal, QString());
}

void tst_TranscriptionServicePolish::keyReachesOnlyOpenAI_data()
{
    QTest::addColumn<ZidiAIProvider>("provider");
    QTest::addColumn<QString>("stored"); // saved for that provider
    QTest::addColumn<QByteArray>("authorization"); // sent; "-" when no request goes out
    QTest::addColumn<QString>("savedFor"); // the endpoint the key was saved for; empty: this server
    QTest::newRow("openAI key sent") << ZidiAIProvider::openAI << QStringLiteral("sk-live") << QByteArray("Bearer sk-live")
                                     << QString();
    // Saving an empty key removes the item, so the row starts without a key and no request may go
    // out.
    QTest::newRow("openAI without key") << ZidiAIProvider::openAI << QString() << QByteArray("-") << QString();
    // An empty value differs from "-": the request does go out, but without an Authorization
    // header.
    QTest::newRow("local server's key kept back") << ZidiAIProvider::ollamaLocal << QStringLiteral("secret")
                                                  << QByteArray() << QString();
    // The endpoint moved (a catalog entry, typed text) after the key was saved.
    QTest::newRow("key saved for another server") << ZidiAIProvider::openAI << QStringLiteral("sk-live") << QByteArray("-")
                                                  << QStringLiteral("https://api.example.com/v1/chat");
    // The host is the same and the port is not, so a match on the host name alone would send the
    // key to the wrong server.
    QTest::newRow("same host, other port") << ZidiAIProvider::openAI << QStringLiteral("sk-live") << QByteArray("-")
                                           << QStringLiteral("http://127.0.0.1:1/v1/chat");
}

void tst_TranscriptionServicePolish::keyReachesOnlyOpenAI()
{
    ZIDI_REQUIRE_SERVICE("secrets");
    QFETCH(ZidiAIProvider, provider);
    QFETCH(QString, stored);
    QFETCH(QByteArray, authorization);
    QFETCH(QString, savedFor);
    // The server's address is known only once it listens, so an empty savedFor in the rows is
    // filled in here.
    const QString endpoint = settings(provider).aiConfig.endpointURL;
    QVERIFY(TranscriptionService::saveAPIKey(stored, provider, savedFor.isEmpty() ? endpoint : savedFor));
    m_server->enqueue(response(Answer::success, "Fine."));
    const PolishResult result = await(m_service->polishTranscript(QStringLiteral("hello world"), settings(provider), {}));
    // The key is removed before the checks, because a failing check leaves the function at once
    // and would keep the key for the next row.
    TranscriptionService::saveAPIKey(QString(), provider, QString());
    if (authorization == "-") {
        // No key: the client refuses before sending, and the offline text stays.
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(!result.usedAI);
        QVERIFY(newWarning().startsWith(polishFallback));
        return;
    }
    QCOMPARE(m_server->requests().size(), 1);
    // A header that was not sent reads as empty, which is what the local provider's row expects.
    QCOMPARE(m_server->requests().first().header("Authorization"), authorization);
    QVERIFY(result.usedAI);
}

// No display is needed, and the event loop the requests depend on is still there. The .moc include
// follows because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_TranscriptionServicePolish)
#include "tst_TranscriptionServicePolish.moc"
