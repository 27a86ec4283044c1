#pragma once

#include "RedaZav/AIClient/ZidiAIClient.h"
#include "RedaZav/AIClient/ZidiAIClientError.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <optional>

class QNetworkReply;

// One streamed chat answer: Server-Sent Events from OpenAI-style services and
// the credits gateway, JSON lines from Ollama. The request starts when the
// stream is made; pieces arrive in order as they are read, and `finished`
// comes exactly once: without an error at the end of the answer or after
// cancel(), with one otherwise. Lives on the thread of the client's session;
// destroying it aborts the transfer.
class ZidiAIStream : public QObject
{
    Q_OBJECT

public:
    ZidiAIStream(const ZidiAIClient &client, const QString &systemPrompt, const QString &userPrompt,
                 const ZidiAIConfig &config, const std::optional<QString> &apiKey, QObject *parent = nullptr);
    ~ZidiAIStream() override;

    // Aborts the transfer; the stream finishes without an error.
    void cancel();
    bool isFinished() const { return m_finished; }

    // What one line of the body (without its line end) means.
    struct Line
    {
        enum class End {
            none,
            // "[DONE]": the balance is handed on, then the stream ends.
            done,
            // Ollama's "done": true: the stream ends at once.
            ollamaDone,
        };
        std::optional<QString> piece;
        // Balance values an event of the credits gateway carried.
        ZidiBillingBalance balance;
        End end = End::none;
    };
    static Line parseLine(ZidiAIProvider provider, QByteArrayView line);

Q_SIGNALS:
    // A non-empty piece of the answer, untrimmed.
    void piece(const QString &text);
    void finished(const std::optional<ZidiAIClientError> &error);

private:
    void onReadyRead();
    void onReplyFinished();
    // Checks the status once the head is in; false when the stream ended.
    bool readHead();
    // Splits the buffer at line ends and handles each complete line.
    void drainLines();
    // The end of the answer: hands on the balance, then finishes.
    void complete();
    void finish(const std::optional<ZidiAIClientError> &error);
    void releaseReply();

    ZidiAIClient m_client;
    ZidiAIProvider m_provider;
    bool m_usesSavedToken = false;
    quint64 m_signOutGeneration = 0;
    QPointer<QNetworkReply> m_reply;
    bool m_headRead = false;
    // A non-2xx answer: its body is collected for the error.
    std::optional<int> m_errorStatus;
    QByteArray m_buffer;
    ZidiBillingBalance m_balance;
    bool m_finished = false;
    bool m_completing = false;
};
