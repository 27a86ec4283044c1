#pragma once

// What the view model's road tests set up around the model: the whisper
// fixture as the tool, a folder of the test's own for storage, the log and
// the live tiles, and an AI model that keeps a summary waiting.

#include "VozoZododCore/Model/VoiceSettings.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

// The whisper fixture script first on PATH under the tool's name, and a model
// file to point the settings at; PATH comes back when this goes.
class WhisperFixtureOnPath
{
public:
    ~WhisperFixtureOnPath()
    {
        if (!m_path.isEmpty())
            qputenv("PATH", m_path);
    }
    bool install()
    {
        const QString bin = m_folder.filePath(QStringLiteral("bin"));
        if (!QDir().mkpath(bin) || !QFile::copy(QStringLiteral(ZIDI_WHISPER_FIXTURE), bin + QStringLiteral("/whisper-cli"))
            || !QFile::setPermissions(bin + QStringLiteral("/whisper-cli"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        zidiWriteFile(modelPath(), "model");
        m_path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + m_path);
        return true;
    }
    QString modelPath() const { return m_folder.filePath(QStringLiteral("ggml-base.en.bin")); }
    QString missingModelPath() const { return m_folder.filePath(QStringLiteral("absent.bin")); }

private:
    QTemporaryDir m_folder;
    QByteArray m_path;
};

// One test function's folder: storage under "store", the log, the live
// tiles, and the file where the whisper fixture writes how it was called.
struct ViewModelTestFolder
{
    ViewModelTestFolder()
    {
        environment.set("WHISPER_FIXTURE_RECORD", whisperArguments().toUtf8());
    }
    QString store() const { return environment.root() + QStringLiteral("/store"); }
    QString whisperArguments() const { return environment.root() + QStringLiteral("/whisper-args"); }

    ZidiTestEnvironment environment;
    ZidiAppLogger logger{QStringLiteral("VozoZodod"), environment.root() + QStringLiteral("/logs")};
    ZidiSuiteTelemetryBus telemetry{environment.root() + QStringLiteral("/telemetry")};
};

// A chat model's answer with `content` as its message, held until the
// server's releaseHeld().
inline ZidiHttpResponse chatAnswer(const QString &content)
{
    const QJsonObject message{{QStringLiteral("content"), content}};
    const QJsonObject choice{{QStringLiteral("message"), message}};
    ZidiHttpResponse response =
        ZidiHttpResponse::json(200, QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson());
    response.holdAfter = 0;
    return response;
}

// Turns the AI summary on with `chat` (listening) as the model, which holds
// its first answer until releaseHeld(): a meeting's summary waits there.
inline void useHeldAISummary(VoiceSettings &settings, ZidiLocalHttpServer &chat)
{
    ZidiHttpResponse held = ZidiHttpResponse::json(200, "{}");
    held.holdAfter = 0;
    chat.enqueue(held);
    settings.enableAIPolish = true;
    settings.aiConfig =
        ZidiAIConfig(ZidiAIProvider::ollamaLocal, chat.url(QStringLiteral("/v1/chat")).toString(), QStringLiteral("m"));
}
