/*
 * Talks to a separate accessibility helper process over its standard input and output, one text
 * line per request and per answer. Requests queue up and go out one at a time: enqueue() leads to
 * sendNext(), which starts the helper if none is running, and complete() hands the answer back
 * through the event loop and sends the next. A deadline timer, a crash or a failed start also ends
 * the request in flight, with no answer. The state is shared without a lock, so the calls belong
 * on the object's own thread.
 */
#include "TextInjectionAccessibilityClient_p.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

namespace {

Q_LOGGING_CATEGORY(lcAccessibilityClient, "vozozodod.injection.accessibility")

const QString helperName = QStringLiteral("vozozodod-accessibility");

} // namespace

TextInjectionAccessibilityClient::TextInjectionAccessibilityClient(QObject *parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        qCWarning(lcAccessibilityClient) << "the accessibility helper did not answer in time; ending it";
        helperLost();
    });
}

TextInjectionAccessibilityClient::~TextInjectionAccessibilityClient()
{
    // Disconnecting first keeps the helper's exit from reaching helperLost() on a half-destroyed
    // object. The waits block this thread: up to 200 ms for a voluntary end, then up to 1000 ms
    // after the kill.
    if (m_helper) {
        m_helper->disconnect(this);
        m_helper->closeWriteChannel(); // it ends at the end of its input
        if (!m_helper->waitForFinished(200))
            m_helper->kill();
        m_helper->waitForFinished(1000);
    }
}

QString TextInjectionAccessibilityClient::helperPath()
{
    const QString beside = QCoreApplication::applicationDirPath() + u'/' + helperName;
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral(ZIDI_ACCESSIBILITY_HELPER_BUILD_PATH);
}

void TextInjectionAccessibilityClient::insertAtFocus(const QString &text, qint64 pid,
                                                     const TextInjectionDictatedElement &dictated, Done done)
{
    // Base64 holds no space or newline, so text with line breaks still fits one word of a one-line
    // request: "hi" for pid 42 becomes "insert 42 aGk=". The handle, when known, is a fourth word.
    QByteArray line = "insert " + QByteArray::number(pid) + ' ' + text.toUtf8().toBase64();
    if (dictated.isKnown())
        line += ' ' + dictated.handle;
    enqueue({line + '\n', [done = std::move(done)](const std::optional<QByteArray> &answer, bool sending, bool startFailed) {
                 // No accessibility to be had from a helper that can't be started.
                 if (startFailed) {
                     done(Result::noFocusedElement);
                     return;
                 }
                 // Once the helper has said "sending", the text may already have arrived, so a
                 // lost answer leaves the outcome open; before that, only the field is unknown.
                 const Result lost = sending ? Result::unknownOutcome : Result::unknownField;
                 if (!answer || !answer->startsWith("result ")) {
                     done(lost);
                     return;
                 }
                 // Drops the 7 characters of "result "; a name the enum table does not know counts
                 // as a lost answer.
                 done(ZidiEnumTable::fromRawValue<Result>(QString::fromLatin1(answer->mid(7))).value_or(lost));
             }});
}

void TextInjectionAccessibilityClient::dictatedElement(qint64 pid, ElementDone done)
{
    enqueue({"element " + QByteArray::number(pid) + '\n',
             [done = std::move(done)](const std::optional<QByteArray> &answer, bool, bool) {
                 const QList<QByteArray> words = answer.value_or(QByteArray()).split(' ');
                 // "element 1 abc" gives handle "abc" with the flag true. No answer splits into
                 // one empty word, and so fails the size check.
                 if (words.size() != 3 || words.at(0) != "element" || words.at(2).isEmpty()) {
                     done(std::nullopt);
                     return;
                 }
                 done(TextInjectionDictatedElement{words.at(2), words.at(1) == "1"});
             }});
}

void TextInjectionAccessibilityClient::enqueue(Request request)
{
    m_requests.push_back(std::move(request));
    sendNext();
}

void TextInjectionAccessibilityClient::sendNext()
{
    if (m_inFlight || m_requests.empty())
        return;
    // Set before start(), because a failed start queues a complete() that does nothing unless a
    // request is in flight.
    m_inFlight = true;
    m_sending = false;
    start();
    if (!m_helper)
        return; // it could not be started, and says so
    m_helper->write(m_requests.front().line);
    // A helper still starting reads the request once it is ready: its own
    // bounded start is not part of the request's time.
    m_deadline.start(m_ready ? answerTimeoutMs : startTimeoutMs + answerTimeoutMs);
}

void TextInjectionAccessibilityClient::start()
{
    if (!m_helper) {
        // Half a line left by the previous helper must not be joined to the first output of this
        // one.
        m_pending.clear();
        m_ready = false;
        m_helper = new QProcess(this);
        m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(m_helper, &QProcess::readyReadStandardOutput, this, &TextInjectionAccessibilityClient::readAnswers);
        // QProcess emits no finished() after FailedToStart, so this case has to be answered here.
        connect(m_helper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return; // a crash also ends it: handled as finished
            qCWarning(lcAccessibilityClient) << "cannot start the accessibility helper" << helperPath() << ":"
                                             << m_helper->errorString();
            m_helper->deleteLater();
            m_helper = nullptr;
            // Answered from the event loop, also when start() was called
            // for a request: the requests after it are sent in turn.
            QMetaObject::invokeMethod(this, [this] { complete(std::nullopt, true); }, Qt::QueuedConnection);
        });
        connect(m_helper, &QProcess::finished, this, [this] { helperLost(); });
        m_helper->start(helperPath(), {});
    }
}

void TextInjectionAccessibilityClient::readAnswers()
{
    m_pending += m_helper->readAllStandardOutput();
    // Output comes in arbitrary pieces: "rea" stays in m_pending until "dy" and the newline
    // follow.
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line == "ready") {
            m_ready = true;
            // Restarts the timer, replacing the longer allowance that included the start.
            if (m_inFlight)
                m_deadline.start(answerTimeoutMs);
        } else if (line == "sending") {
            m_sending = true;
        } else {
            // Only a real answer resets the count; "ready" does not, so a helper that keeps dying
            // after its start is not restarted endlessly.
            if (line.startsWith("result ") || line.startsWith("element "))
                m_restartsWithoutAnswer = 0;
            complete(line);
        }
    }
}

void TextInjectionAccessibilityClient::helperLost()
{
    const bool wasFollowing = isFollowingFocus();
    if (m_helper) {
        // Cleared before complete(), whose sendNext() would otherwise write the next request to
        // the lost process.
        QProcess *helper = std::exchange(m_helper, nullptr);
        helper->disconnect(this);
        helper->kill();
        connect(helper, &QProcess::finished, helper, &QObject::deleteLater);
        // A process that has already ended emits no further finished(), so it is deleted directly.
        if (helper->state() == QProcess::NotRunning)
            helper->deleteLater();
    }
    complete(std::nullopt);
    // A new helper has to learn where the focus is; doing that now, not when
    // the next dictation ends, keeps its search out of that dictation's wait.
    if (wasFollowing && m_restartsWithoutAnswer < immediateRestarts) {
        ++m_restartsWithoutAnswer;
        qCWarning(lcAccessibilityClient) << "the accessibility helper was lost; starting it again";
        // Does nothing if complete() has already started a helper for a waiting request.
        start();
    }
}

void TextInjectionAccessibilityClient::complete(const std::optional<QByteArray> &answer, bool startFailed)
{
    m_deadline.stop();
    if (!m_inFlight)
        return;
    m_inFlight = false;
    Request request = std::move(m_requests.front());
    m_requests.pop_front();
    // Never from inside a request's call, and dropped with this object.
    QMetaObject::invokeMethod(
        this,
        [answered = std::move(request.answered), answer, sending = m_sending, startFailed] {
            answered(answer, sending, startFailed);
        },
        Qt::QueuedConnection);
    sendNext();
}
