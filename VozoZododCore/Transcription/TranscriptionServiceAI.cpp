// The AI half of TranscriptionService: polish, meeting summary and the
// requests they make. Every AI failure ends in the offline result.

#include "VozoZododCore/Transcription/TranscriptionService.h"

#include "RedaZav/AIClient/ZidiAIClient.h"
#include "RedaZav/Foundation/ZidiOnPool.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "VozoZododCore/TextProcessing/VoiceCharacters.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "VozoZododCore/Transcription/TranscriptionService_p.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>

namespace {

// Both fallback warnings below are logged under this one category.
const QString aiCategory = QStringLiteral("ai");

ZidiAppLogger &logger()
{
    return ZidiAppLogger::shared(QStringLiteral("VozoZodod"));
}

// Blanks and tabs only: a line break inside an item is not trimmed away.
QStringView trimBlanks(QStringView text)
{
    // begin and end bound a half-open range. Text made only of blanks drives begin up to end, so
    // the result is an empty view rather than an error. The view points into the caller's string,
    // which has to outlive it.
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.sliced(begin, end - begin);
}

// The first `limit` user-perceived characters.
QString leadingCharacters(const QString &text, qsizetype limit)
{
    // The limit counts characters while QString counts UTF-16 units, so position() turns the one
    // into the other. Cutting at `limit` units directly could split a surrogate pair or part a
    // letter from its combining mark.
    const VoiceCharacters characters(text);
    return characters.size() <= limit ? text : text.left(characters.position(limit));
}

} // namespace

QString TranscriptionService::polishSystemPrompt(TextPolishMode mode, bool isTurkish)
{
    // There is no default label: a value without a case of its own falls through to the empty
    // string at the end.
    switch (mode) {
    case TextPolishMode::raw:
        // polishTranscript() answers raw mode offline before it gets as far as a prompt, so this
        // text is not sent on that path.
        return QStringLiteral("Return the text verbatim.");
    case TextPolishMode::cleanPunctuation:
        return isTurkish ? QStringLiteral("Verilen dikte metninin anlamını değiştirmeden imla, noktalama ve akıcılığını "
                                          "düzelt. Yalnızca düzeltilmiş metni döndür.")
                         : QStringLiteral("Clean up grammar, punctuation, and readability of this dictated text without "
                                          "changing meaning. Return only the cleaned text.");
    case TextPolishMode::email:
        return isTurkish ? QStringLiteral("Verilen dikte metnini profesyonel, nazik ve kısa bir Türkçe e-posta taslağına "
                                          "dönüştür. Yalnızca e-posta metnini döndür.")
                         : QStringLiteral("Rewrite this dictated text as a clear, concise, professional email. Return "
                                          "only the email body.");
    case TextPolishMode::codeNotes:
        return isTurkish ? QStringLiteral("Verilen dikte metnini teknik terimleri koruyarak net Markdown geliştirici "
                                          "notlarına dönüştür. Yalnızca Markdown döndür.")
                         : QStringLiteral("Convert this dictated text into crisp Markdown engineering notes preserving "
                                          "all technical identifiers. Return only Markdown.");
    case TextPolishMode::summary:
        return isTurkish ? QStringLiteral("Verilen dikte metnini en önemli noktaları içeren kısa madde işaretli özet "
                                          "haline getir. Yalnızca maddeleri döndür.")
                         : QStringLiteral("Summarize this dictated text into concise bullet points capturing key ideas. "
                                          "Return only the bullets.");
    }
    return {};
}

QString TranscriptionService::meetingSummarySystemPrompt(bool isTurkish)
{
    // The headings differ by language, but both prompts ask for `- [ ]` items, the form
    // extractCheckboxItems() looks for. If that marker changes here and not there, no items are
    // found and the offline action items are used instead.
    return isTurkish ? QStringLiteral("Sen bir toplantı notu asistanısın. Verilen transkriptten kısa bir Markdown özeti "
                                      "(`## Özet` + madde işaretleri) ve somut aksiyon maddeleri (`## Aksiyon Maddeleri` "
                                      "+ `- [ ] ...`) üret. Sadece Markdown döndür.")
                     : QStringLiteral("You are a concise meeting notes assistant. Produce a structured Markdown summary "
                                      "(`## Summary` + bullet points) and concrete action items (`## Action Items` + "
                                      "`- [ ] ...`) from the transcript. Return only Markdown.");
}

QStringList TranscriptionService::extractCheckboxItems(const QString &text)
{
    QStringList items;
    // The two-character \r\n comes first in the pattern so that it counts as one break, not as two
    // with an empty line between them.
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r\n|[\n\r\u2028\u2029\u0085\v\f]")))) {
        QStringView item = trimBlanks(line);
        // Only unticked boxes count, so a line such as "- [x] done" is passed over, as are
        // headings and plain bullets. Indented items match because the line is trimmed first.
        if (!item.startsWith(u"- [ ] ") && !item.startsWith(u"* [ ] "))
            continue;
        // Both accepted prefixes are six characters long. "  - [ ] Call Ada " is first trimmed to
        // "- [ ] Call Ada", then cut and trimmed to "Call Ada". The views point into the split
        // line, hence the toString() copy when the item is stored.
        item = trimBlanks(item.sliced(6));
        if (!item.isEmpty())
            items.append(item.toString());
    }
    return items;
}

void TranscriptionService::askModel(const QString &systemPrompt, const QString &userPrompt, const ZidiAIConfig &config,
                                    std::function<void(ChatAnswer)> done) const
{
    // The QPointer turns null when the context object is destroyed, which lets the pool task
    // notice that the service has gone while the key was being looked up.
    const QPointer<QObject> context = m_timerContext.get();
    // The task gets its own copy of the chat function, so calling it later does not go through the
    // member.
    const ChatCompletion chat = m_chat;
    // The keyring answers over D-Bus: not on the caller's (GUI) thread.
    zidiWorkPool().start([=] {
        const std::optional<QString> apiKey = resolvedAPIKey(config);
        // Requests start on the service's thread, which owns the network session.
        const bool queued = context && QMetaObject::invokeMethod(
                                           context.data(),
                                           [=] { chat(systemPrompt, userPrompt, config, apiKey, done); },
                                           Qt::QueuedConnection);
        // This call runs on the pool thread, whereas a queued request starts on the context's
        // thread. A `done` callback must therefore not assume a thread; the two in this file use
        // only what they captured and the logger.
        if (!queued)
            done(zidiUnexpected(QStringLiteral("the transcription service is gone")));
    });
}

QFuture<PolishResult> TranscriptionService::polishTranscript(const QString &rawText, const VoiceSettings &settings,
                                                             const QList<DictionaryReplacement> &dictionary) const
{
    // The offline text has two uses: it is the fallback result, and it is also what the model is
    // given to polish. The model thus sees the text after the replacements and rules, not the raw
    // dictation.
    const QString offline =
        VoiceTextProcessor::process(rawText, settings.language, settings.polishMode, settings.removeFillers, dictionary);
    // With nothing to ask the model, the caller gets a future that is already finished. The false
    // in the result says that the text did not come from the AI.
    if (!settings.enableAIPolish || settings.polishMode == TextPolishMode::raw || offline.isEmpty())
        return QtFuture::makeReadyFuture(PolishResult{offline, false});

    // QPromise can be moved but not copied, while std::function needs a copyable callable. The
    // shared pointer bridges that and keeps the promise alive until the answer comes.
    auto promise = std::make_shared<QPromise<PolishResult>>();
    promise->start();
    askModel(polishSystemPrompt(settings.polishMode, effectiveIsTurkish(settings.language)), offline, settings.aiConfig,
             [promise, offline](ChatAnswer answer) {
                 // Starting from the offline result means that each branch below, including the
                 // one that does nothing, delivers exactly one result.
                 PolishResult result{offline, false};
                 if (!answer) {
                     logger().warn(QStringLiteral("AI polish unavailable, fell back to offline rules: ") + answer.error(),
                                   aiCategory);
                 } else if (const QString text = answer.value().trimmed(); !text.isEmpty()) {
                     // Only text that is non-empty after trimming replaces the offline result. An
                     // answer of just spaces or line breaks keeps the offline text, without a
                     // warning.
                     result = PolishResult{text, true};
                 }
                 promise->addResult(result);
                 promise->finish();
             });
    // The answer may have arrived on another thread by now. That does no harm, since the promise
    // and its future share the state that holds the result.
    return promise->future();
}

QFuture<MeetingSummaryResult> TranscriptionService::summarizeMeeting(const MeetingSession &session,
                                                                     const VoiceSettings &settings) const
{
    // Computed before the early return because every outcome needs it: as the whole result without
    // AI, or as the source of action items when the model lists none.
    const OfflineMeetingSummary offline =
        VoiceTextProcessor::generateOfflineMeetingSummary(session.segments, settings.language);
    const QString transcript = session.fullTranscriptText();
    // Unlike polishTranscript(), this does not look at the polish mode, so raw mode still allows
    // an AI summary.
    if (!settings.enableAIPolish || transcript.isEmpty())
        return QtFuture::makeReadyFuture(MeetingSummaryResult{offline, false});

    auto promise = std::make_shared<QPromise<MeetingSummaryResult>>();
    promise->start();
    // A long transcript is cut to its first maximumSummaryCharacters characters, so the model does
    // not see the end of it. The offline summary was given all the segments.
    askModel(meetingSummarySystemPrompt(effectiveIsTurkish(settings.language)),
             leadingCharacters(transcript, maximumSummaryCharacters), settings.aiConfig,
             [promise, offline](ChatAnswer answer) {
                 MeetingSummaryResult result{offline, false};
                 if (!answer) {
                     logger().warn(QStringLiteral("AI meeting summary failed, fell back to offline extractor: ")
                                       + answer.error(),
                                   aiCategory);
                 } else if (const QString text = answer.value().trimmed(); !text.isEmpty()) {
                     const QStringList items = extractCheckboxItems(text);
                     // The model's whole answer becomes the summary, checkbox lines included;
                     // `items` is a separate copy of those lines. If the model wrote no
                     // checkboxes, the action items found offline are kept rather than lost.
                     result = MeetingSummaryResult{OfflineMeetingSummary{text, items.isEmpty() ? offline.actionItems : items},
                                                   true};
                 }
                 promise->addResult(result);
                 promise->finish();
             });
    return promise->future();
}

// The returned function holds a copy of the client, which works through a session that Qt deletes
// together with `context`. That is why the function also keeps a guarded pointer to the context
// and tests it before it touches the client.
TranscriptionService::ChatCompletion TranscriptionServicePrivate::defaultChatCompletion(QObject *context)
{
    // The network session lives with the service's context object, on the
    // thread that made the service; requests are started there.
    auto *session = new QNetworkAccessManager(context);
    const ZidiAIClient client(session, ZidiCreditsAccountManager::shared());
    const QPointer<QObject> owner = context;
    return [client, owner](const QString &systemPrompt, const QString &userPrompt, const ZidiAIConfig &config,
                           const std::optional<QString> &apiKey, std::function<void(TranscriptionService::ChatAnswer)> done) {
        // `done` is called even here, because the promise behind it finishes only when an answer
        // or an error arrives.
        if (!owner) {
            done(zidiUnexpected(QStringLiteral("the transcription service is gone")));
            return;
        }
        client.complete(systemPrompt, userPrompt, config, apiKey, owner.data(), [done](ZidiAIResult result) {
            // Three outcomes are narrowed to two: text and an empty response both count as
            // success, the latter as an empty string that the callers drop in favour of the
            // offline result. Other errors keep only their description, which ends up in the log.
            if (result)
                done(result.value());
            else if (result.error().kind == ZidiAIClientError::Kind::emptyResponse)
                done(QString()); // no answer, not a failure: no log line
            else
                done(zidiUnexpected(result.error().description()));
        });
    };
}
