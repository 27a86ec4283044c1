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

void TextInjectionAccessibilityClient::insertAtFocus(const QString &text, qint64 pid, Done done)
{
    Q_ASSERT(!m_done);
    m_done = std::move(done);
    m_sending = false;
    start();
    if (!m_helper)
        return; // it could not be started, and said so
    m_helper->write("insert " + QByteArray::number(pid) + ' ' + text.toUtf8().toBase64() + '\n');
    // A helper still starting reads the request once it is ready: its own
    // bounded start is not part of the request's time.
    m_deadline.start(m_ready ? answerTimeoutMs : startTimeoutMs + answerTimeoutMs);
}

void TextInjectionAccessibilityClient::start()
{
    if (!m_helper) {
        m_pending.clear();
        m_ready = false;
        m_helper = new QProcess(this);
        m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(m_helper, &QProcess::readyReadStandardOutput, this, &TextInjectionAccessibilityClient::readAnswers);
        connect(m_helper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return; // a crash also ends it: handled as finished
            qCWarning(lcAccessibilityClient) << "cannot start the accessibility helper" << helperPath() << ":"
                                             << m_helper->errorString();
            m_helper->deleteLater();
            m_helper = nullptr;
            complete(Result::noFocusedElement);
        });
        connect(m_helper, &QProcess::finished, this, [this] { helperLost(); });
        m_helper->start(helperPath(), {});
    }
}

void TextInjectionAccessibilityClient::readAnswers()
{
    m_pending += m_helper->readAllStandardOutput();
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line == "ready") {
            m_ready = true;
            if (m_done)
                m_deadline.start(answerTimeoutMs);
        } else if (line == "sending") {
            m_sending = true;
        } else if (line.startsWith("result ")) {
            m_restartsWithoutAnswer = 0;
            const auto result = ZidiEnumTable::fromRawValue<Result>(QString::fromLatin1(line.mid(7)));
            complete(result.value_or(m_sending ? Result::unknownOutcome : Result::unknownField));
        } else {
            complete(m_sending ? Result::unknownOutcome : Result::unknownField);
        }
    }
}

void TextInjectionAccessibilityClient::helperLost()
{
    const bool wasFollowing = isFollowingFocus();
    if (m_helper) {
        QProcess *helper = std::exchange(m_helper, nullptr);
        helper->disconnect(this);
        helper->kill();
        connect(helper, &QProcess::finished, helper, &QObject::deleteLater);
        if (helper->state() == QProcess::NotRunning)
            helper->deleteLater();
    }
    complete(m_sending ? Result::unknownOutcome : Result::unknownField);
    // A new helper has to learn where the focus is; doing that now, not when
    // the next dictation ends, keeps its search out of that dictation's wait.
    if (wasFollowing && m_restartsWithoutAnswer < immediateRestarts) {
        ++m_restartsWithoutAnswer;
        qCWarning(lcAccessibilityClient) << "the accessibility helper was lost; starting it again";
        start();
    }
}

void TextInjectionAccessibilityClient::complete(Result result)
{
    m_deadline.stop();
    if (!m_done)
        return;
    Done done = std::exchange(m_done, nullptr);
    // Never from inside insertAtFocus, and dropped with this object.
    QMetaObject::invokeMethod(this, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
}
