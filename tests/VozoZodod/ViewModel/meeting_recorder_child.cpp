// A copy of the app's view model in a process of its own, for the crash
// tests to kill, over the given storage and live-tile folders:
// - "meeting" (the default): records a meeting on the sound server, a
//   scripted recogniser says one finished sentence and the start of the
//   next, a note is typed a moment after the model shows them (so it
//   stands after both), and then
//   it records until it is killed. Prints "recording" once all that is in
//   the meeting.
// - "stopped": the same meeting, stopped once that is in it; prints
//   "stopped" once the stop has stored it and its summary was asked for,
//   then waits to be killed.
// - "dictation": records a dictation until it is killed; prints "recording"
//   once it listens.
// - "launch": only launches over the folders (with the settings found
//   there), and prints "launched" once the model is made.
//
// In every mode it prints each toast as "toast: <message>" ("toast: " when
// it goes) and takes commands on its standard input, one a line:
// - "finish <text>": the recogniser's final text is <text>, and the
//   dictation is finished (the text goes to the clipboard);
// - "rule <spoken>=<replacement>": a dictionary rule is added;
// - "fillers on" / "fillers off": the setting is changed and stored;
// - "summarize" / "delete": the newest stored meeting is summarized or
//   deleted;
// - "quit": the model shuts down as at quit, and the process ends.
//
// With "gated" after the mode it takes the storage folder's lock and asks
// the data folder's gate before each write, as the app does: a lock it
// cannot take holds back what it would write there, until it can.
//
// Usage: meeting_recorder_child <storage folder> <telemetry folder> [mode [gated]]
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "RedaZav/AppFrame/ZidiDataFolderGate.h"
#include "RedaZav/AppFrame/ZidiInstanceLock.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include "tests/VozoZodod/ViewModel/ScriptedLiveSession.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <optional>

#include <unistd.h>

namespace {

void runCommand(VoiceStudioViewModel &model, ScriptedLiveSession &session, const QString &line)
{
    const QString argument = line.section(u' ', 1);
    if (line.startsWith(u"finish ")) {
        session.finalText = argument;
        model.stopDictationAndFinalize();
    } else if (line.startsWith(u"rule ")) {
        model.addDictionaryEntry(argument.section(u'=', 0, 0), argument.section(u'=', 1), false);
    } else if (line.startsWith(u"fillers ")) {
        VoiceSettings settings = model.settings();
        settings.removeFillers = argument == u"on";
        model.setSettings(settings);
        model.persistSettings();
    } else if (line == u"summarize" && !model.meetings().isEmpty()) {
        model.summarizeMeeting(model.meetings().constFirst().id);
    } else if (line == u"delete" && !model.meetings().isEmpty()) {
        model.deleteMeeting(model.meetings().constFirst());
    } else if (line == u"quit") {
        model.shutdown();
        QCoreApplication::quit();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A finished dictation may go to the clipboard.
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3 || arguments.size() > 5)
        return 2;
    const QString mode = arguments.value(3, QStringLiteral("meeting"));
    const QString store = arguments.at(1);
    ZidiSuiteTelemetryBus telemetry(arguments.at(2));
    ZidiAppLogger logger(QStringLiteral("VozoZodod"), store + QStringLiteral("/logs"));

    if (mode != u"launch") {
        // The test's AI settings stay.
        VoiceSettings settings = VoiceStorageService(store).loadSettings();
        settings.language = VoiceLanguageMode::english;
        settings.captureSystemAudioInMeetings = false;
        settings.autoInjectIntoActiveApp = false;
        VoiceStorageService(store).saveSettings(settings);
        VoiceStorageService(store).saveDictionary({});
    }
    ZidiInstanceLock lock(store);
    std::optional<ZidiDataFolderGate> gate;
    if (arguments.value(4) == u"gated") {
        lock.acquire();
        gate.emplace(lock, [] { QTextStream(stdout) << "held elsewhere" << Qt::endl; });
    }
    auto session = std::make_shared<ScriptedLiveSession>();
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(store);
    services.logger = &logger;
    services.telemetry = &telemetry;
    services.makeLiveSession = [session] { return std::shared_ptr<LiveSpeechSession>(session); };
    VoiceStudioViewModel model(std::move(services));
    QObject::connect(&model, &VoiceStudioViewModel::toastMessageChanged, &model, [&] {
        QTextStream(stdout) << "toast: " << model.toastMessage().value_or(QString()) << Qt::endl;
    });
    QByteArray pending;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &model, [&] {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            commands.setEnabled(false); // the test closed its end
            return;
        }
        pending.append(chunk, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            runCommand(model, *session, line);
        }
    });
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
    });
    // The note is typed once the model shows the next sentence begun (the
    // partials reach it through its event queue, late on a busy machine),
    // and well after that, whatever the clock's grain.
    bool typing = false;
    QObject::connect(&model, &VoiceStudioViewModel::liveMeetingDraftSegmentChanged, &model, [&] {
        if (typing || !model.activeMeeting() || model.activeMeeting()->segments.size() != 1
            || model.liveMeetingDraftSegment().isEmpty())
            return;
        typing = true;
        QTimer::singleShot(200, &model, [&] {
            model.commitManualMeetingNote(QStringLiteral("check the budget"));
            QTextStream(stdout) << "recording" << Qt::endl;
            if (mode == u"stopped") {
                // Told once stored: its recording first takes what the
                // sound server still held of it.
                QObject::connect(&model, &VoiceStudioViewModel::isFinishingMeetingRecordingChanged, &model, [&model] {
                    if (!model.isFinishingMeetingRecording())
                        QTextStream(stdout) << "stopped" << Qt::endl;
                });
                model.stopMeeting();
            }
        });
    });
    model.startMeeting(QStringLiteral("Release planning"));
    return app.exec();
}
