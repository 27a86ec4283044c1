// A copy of the app's view model in a process of its own, for the crash
// tests to kill, over the given storage and live-tile folders:
// - "meeting" (the default): records a meeting on the sound server, a
//   scripted recogniser says one finished sentence and the start of the
//   next, a note is typed, and then it records until it is killed. Prints
//   "recording" once all that is in the meeting.
// - "dictation": records a dictation until it is killed; prints "recording"
//   once it listens.
// - "launch": only launches over the folders (with the settings found
//   there), and prints "launched" once the model is made.
//
// Usage: meeting_recorder_child <storage folder> <telemetry folder> [mode]
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include "tests/VozoZodod/ViewModel/ScriptedLiveSession.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3 && arguments.size() != 4)
        return 2;
    const QString mode = arguments.value(3, QStringLiteral("meeting"));
    const QString store = arguments.at(1);
    ZidiSuiteTelemetryBus telemetry(arguments.at(2));
    ZidiAppLogger logger(QStringLiteral("VozoZodod"), store + QStringLiteral("/logs"));

    if (mode != u"launch") {
        VoiceSettings settings;
        settings.language = VoiceLanguageMode::english;
        settings.captureSystemAudioInMeetings = false;
        VoiceStorageService(store).saveSettings(settings);
        VoiceStorageService(store).saveDictionary({});
    }
    auto session = std::make_shared<ScriptedLiveSession>();
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(store);
    services.logger = &logger;
    services.telemetry = &telemetry;
    services.makeLiveSession = [session] { return std::shared_ptr<LiveSpeechSession>(session); };
    VoiceStudioViewModel model(std::move(services));
    if (mode == u"launch") {
        QTextStream(stdout) << "launched" << Qt::endl;
        return app.exec();
    }
    if (mode == u"dictation") {
        QObject::connect(&model, &VoiceStudioViewModel::dictationStatusChanged, &model, [&] {
            if (model.dictationStatus().kind() == DictationStatus::Kind::listening)
                QTextStream(stdout) << "recording" << Qt::endl;
        });
        model.startDictation();
        return app.exec();
    }

    QObject::connect(&model, &VoiceStudioViewModel::isMeetingRecordingChanged, &model, [&] {
        if (!model.isMeetingRecording())
            return;
        session->partial(QStringLiteral("We ship the release on Monday."));
        session->partial(QStringLiteral("We ship the release on Monday. then we"));
        QMetaObject::invokeMethod(
            &model,
            [&] {
                model.commitManualMeetingNote(QStringLiteral("check the budget"));
                QTextStream(stdout) << "recording" << Qt::endl;
            },
            Qt::QueuedConnection);
    });
    model.startMeeting(QStringLiteral("Release planning"));
    return app.exec();
}
