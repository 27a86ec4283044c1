#include "VozoZodod/Shell/VozoZododMain.h"

#include "VozoZodod/Shell/RunningElsewhereNotice.h"
#include "VozoZodod/Shell/VozoZododAccessibleApplication.h"
#include "VozoZodod/Shell/VozoZododAppDelegate.h"
#include "VozoZodod/Shell/VozoZododMeetingActions.h"
#include "VozoZodod/Shell/VozoZododShellTexts.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "RedaZav/AppFrame/ZidiAppKitLauncher.h"
#include "RedaZav/AppFrame/ZidiDataFolderGate.h"
#include "RedaZav/AppFrame/ZidiInstanceLock.h"
#include "RedaZav/AppFrame/ZidiSingleInstance.h"
#include "RedaZav/CreditsAccount/ZidiDesktopURLOpener.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "ZidiBuildInfo.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>

Q_LOGGING_CATEGORY(lcMain, "vozozodod.shell")

namespace {

// The running copy's delegate, for a copy told late that another keeps the
// data folder.
QPointer<VozoZododAppDelegate> s_delegate;

} // namespace

ZidiMenuConfiguration VozoZododMain::menuConfiguration(const std::shared_ptr<VozoZododAppDelegate> &delegate)
{
    VozoZododAppDelegate *app = delegate.get();
    const auto language = [app] { return app->viewModel().language(); };
    QList<ZidiMenuElement> elements{
        ZidiMenuElement::item(
            [app, language] { return VozoZododShellTexts::dictationItemTitle(app->viewModel().dictationStatus(), language()); },
            QString(), ZidiKeyModifier::command, {}, {}, false, [app] { app->viewModel().toggleDictation(); }),
        ZidiMenuElement::item(
            [app, language] { return VozoZododShellTexts::meetingItemTitle(app->viewModel().isMeetingRecording(), language()); },
            QStringLiteral("m"), ZidiKeyModifier::shift | ZidiKeyModifier::option | ZidiKeyModifier::command, {}, {},
            false, [app] { VozoZododMeetingActions::toggleMeeting(app->viewModel()); }),
        ZidiMenuElement::divider(),
        ZidiMenuElement::item(
            [language] {
                return zidiText(QStringLiteral("Open Studio Window"), QStringLiteral("Stüdyo Penceresini Aç"), language());
            },
            QStringLiteral("o"), ZidiKeyModifier::option | ZidiKeyModifier::command, {}, {}, false,
            [app] { app->openStudio(); }),
    };
    ZidiMenuConfiguration configuration;
    configuration.appName = QStringLiteral("VozoZodod");
    configuration.language = language;
    configuration.onOpenSettings = [app] { app->openSettings(); };
    configuration.customMenus = {ZidiCustomMenu(QStringLiteral("VozoZodod"), elements)};
    configuration.closeWindowKeyEquivalent = QStringLiteral("w");
    configuration.closeWindowModifiers = ZidiKeyModifier::command;
    return configuration;
}

void VozoZododMain::installLoggingRules()
{
    // Qt ranks the environment's rules above these, so a developer's
    // QT_LOGGING_RULES turns debug lines back on.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
}

void VozoZododMain::tellRunningElsewhere(RunningElsewhereNotice::Moment moment)
{
    // Nothing it did from here on would be kept: it stops before the
    // notice shows, and lets go of the shortcut for the copy that runs on.
    if (s_delegate)
        s_delegate->stopBehindNotice();
    // Its meetings were kept whole beside their recordings as it stopped.
    if (moment == RunningElsewhereNotice::Moment::whileRunning && s_delegate
        && s_delegate->viewModel().ownMeetingsWaitBesideRecordings())
        moment = RunningElsewhereNotice::Moment::whileRunningMeetingsWait;
    if (ZidiDataFolderGate::refusal() == ZidiDataFolderGate::Refusal::changedMeanwhile) {
        // The lock is still this copy's here (see ZidiDataFolderGate): what
        // it made meanwhile joins the other copy's lists rather than being
        // lost.
        VoiceStudioViewModel::OwnItems own = VoiceStudioViewModel::OwnItems::none;
        if (s_delegate)
            ZidiDataFolderGate::whileAddingOwn([&own] { own = s_delegate->viewModel().addOwnUnwrittenItems(); });
        switch (own) {
        case VoiceStudioViewModel::OwnItems::added:
            moment = RunningElsewhereNotice::Moment::afterAnotherCopyOwnAdded;
            break;
        case VoiceStudioViewModel::OwnItems::notAddedMeetingsWait:
            moment = RunningElsewhereNotice::Moment::afterAnotherCopyMeetingsWait;
            break;
        case VoiceStudioViewModel::OwnItems::none:
        case VoiceStudioViewModel::OwnItems::notAdded:
            moment = RunningElsewhereNotice::Moment::afterAnotherCopy;
            break;
        }
    }
    const ZidiLanguage language = ZidiLanguage::current();
    qCWarning(lcMain).noquote() << RunningElsewhereNotice::headline(language, moment);
    QMessageBox *notice = RunningElsewhereNotice::make(language, moment);
    QObject::connect(notice, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(exitRefused); });
    notice->show();
    notice->raise();
    notice->activateWindow();
}

int VozoZododMain::refuseSecondCopy()
{
    tellRunningElsewhere(RunningElsewhereNotice::Moment::atLaunch);
    return QApplication::exec();
}

int VozoZododMain::main(int argc, char *argv[])
{
    installLoggingRules();
    VozoZododAccessibleApplication::install();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ZIDI_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZIDI_APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vozozodod"));
    // The app lives in the tray: closing the Studio does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // Before any file is read: a second launch in this session only
    // forwards its links.
    auto instance = std::make_unique<ZidiSingleInstance>(QStringLiteral("VozoZodod"));
    switch (instance->start(QCoreApplication::arguments().mid(1))) {
    case ZidiSingleInstance::Role::forwarded:
        return 0;
    case ZidiSingleInstance::Role::failed: {
        // "Try again later" (EX_TEMPFAIL) when the running copy is held still
        // or stuck: the link goes through once that copy runs again.
        const ZidiSingleInstance::Failure failure = instance->failure();
        const bool later = failure == ZidiSingleInstance::Failure::ownerStopped ||
                           failure == ZidiSingleInstance::Failure::noAnswer;
        return later ? 75 : 1;
    }
    case ZidiSingleInstance::Role::primary:
    case ZidiSingleInstance::Role::standalone:
        break;
    }
    // A copy in another session (or with no bus) is not on this bus: the
    // data folder's lock finds it. Taken before the view model loads or
    // recovers anything, so a refused copy leaves the folder untouched.
    // Neither the lock nor its gate is ever destroyed: writers still at work
    // as the process ends (pool threads, the logger) keep asking the gate,
    // and the system lets the lock go when the process is gone.
    static ZidiInstanceLock *const dataLock =
        new ZidiInstanceLock(ZidiPaths::appDirectory(QStringLiteral(ZIDI_APP_NAME)));
    switch (dataLock->acquire()) {
    case ZidiInstanceLock::State::heldElsewhere:
        // Let go of this session's name first, so a later launch here is
        // told the same instead of being queued behind this notice.
        instance.reset();
        return refuseSecondCopy();
    case ZidiInstanceLock::State::unavailable:
        // The app still dictates; what it would store waits, as a failed
        // save does, until the gate below takes the lock.
        qCWarning(lcMain).noquote() << "the data folder's lock cannot be taken yet:" << dataLock->error();
        break;
    case ZidiInstanceLock::State::none:
    case ZidiInstanceLock::State::held:
        break;
    }
    // Every writer of the folder asks here first. A copy that finds the lock
    // taken by another since ends as a copy refused at launch does, having
    // written nothing there.
    static ZidiDataFolderGate *const dataGate = new ZidiDataFolderGate(
        *dataLock, [] { tellRunningElsewhere(RunningElsewhereNotice::Moment::whileRunning); });
    // Whether a mark found on taking the lock back was a backup's or another
    // copy's, and why: the user's log says it.
    dataGate->setLog([](QtMsgType type, const QString &message) {
        ZidiAppLogger::shared(QStringLiteral(ZIDI_APP_NAME))
            .log(type == QtWarningMsg ? ZidiLogLevel::Warn : ZidiLogLevel::Info, QStringLiteral("datafolder"), message);
    });
    // Credits pages and the browser sign-in open in the user's browser.
    ZidiDesktopURLOpener::install();
    auto delegate = std::make_shared<VozoZododAppDelegate>();
    s_delegate = delegate.get();
    return ZidiAppKitLauncher::run(delegate, menuConfiguration(delegate), instance.get());
}
