/*
 * Defines the closed set of suite commands and the ways of delivering them. One macro list,
 * ZIDI_SUITE_COMMAND_KINDS, is expanded here into the enum codes and in the .cpp into a table of
 * names, performers and styles, so a new command starts as one new row. ZidiSuiteCommandKind wraps
 * a code in a small value that can be copied, compared and hashed; its name, app and style are
 * looked up from the code when asked for. Envelopes carry a kind as its name, and fromRawValue()
 * turns that back into a kind or into nothing.
 */
#pragma once

#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"

#include <QList>
#include <QString>

#include <optional>

// How the command bus delivers a kind of command: by the target's
// command-line tool or silently to the running target (no window), to the
// running or launched target without raising it (a small overlay), or to
// the running or launched target, raised when the sender asks (a window).
enum class ZidiSuiteCommandExecutionStyle : unsigned char { headlessFeature, overlayOrMiniUI, openUI };

// Looks the style up in the .cpp's styleTable, which is written by hand: a new enumerator needs a
// row there as well, since no macro generates it. The text equals the enumerator's name, for
// example "openUI".
QString zidiRawValue(ZidiSuiteCommandExecutionStyle style);
// Searches the same table the other way. Text that names no style gives nothing rather than a
// default, so the caller must decide what an unknown style means.
std::optional<ZidiSuiteCommandExecutionStyle> zidiExecutionStyleFromRawValue(QStringView raw);

// Every kind of command of the suite, one row per kind in declaration order:
// the name (also the wire form), the app that carries it out (the role word
// the name begins with) and its delivery style. The style is data, not read
// from the name. Groups stay contiguous per app; the order is part of the
// contract between the suite's apps.
// clang-format off
#define ZIDI_SUITE_COMMAND_KINDS(X) \
    X(killAllFrozen, zidiKill, headlessFeature) \
    X(killTerminatePID, zidiKill, headlessFeature) \
    X(killFreezePID, zidiKill, headlessFeature) \
    X(killThawAll, zidiKill, headlessFeature) \
    X(killRefreshProcesses, zidiKill, headlessFeature) \
    X(killToggleAutoFreeze, zidiKill, headlessFeature) \
    X(killOpenProcessList, zidiKill, openUI) \
    X(killOpenCrosshair, zidiKill, overlayOrMiniUI) \
    X(killToggleQuickHUD, zidiKill, overlayOrMiniUI) \
    X(killOpenAnalytics24h, zidiKill, openUI) \
    X(ramSmartOffload, zidiRAM, headlessFeature) \
    X(ramBalancedOffload, zidiRAM, headlessFeature) \
    X(ramThawAll, zidiRAM, headlessFeature) \
    X(ramRunPurge, zidiRAM, headlessFeature) \
    X(ramRefreshStatus, zidiRAM, headlessFeature) \
    X(ramStartPool, zidiRAM, headlessFeature) \
    X(ramStopPool, zidiRAM, headlessFeature) \
    X(ramToggleAutoOffload, zidiRAM, headlessFeature) \
    X(ramOpenDashboard, zidiRAM, openUI) \
    X(ramOpenDiskLab, zidiRAM, openUI) \
    X(pulseRefreshSensors, zidiPulse, headlessFeature) \
    X(pulseRunHealthCheck, zidiPulse, headlessFeature) \
    X(pulseExportReport, zidiPulse, headlessFeature) \
    X(pulseToggleFanBoost, zidiPulse, headlessFeature) \
    X(pulseOpenDashboard, zidiPulse, openUI) \
    X(pulseToggleHUD, zidiPulse, overlayOrMiniUI) \
    X(pulseOpenThermalsPower, zidiPulse, openUI) \
    X(diskRunScan, zidiDisk, headlessFeature) \
    X(diskShowLargest, zidiDisk, headlessFeature) \
    X(diskQueryIndex, zidiDisk, headlessFeature) \
    X(diskOpenAnalyzer, zidiDisk, openUI) \
    X(diskOpenVolumeList, zidiDisk, openUI) \
    X(cleanRunSmartClean, zidiClean, headlessFeature) \
    X(cleanEmptyCaches, zidiClean, headlessFeature) \
    X(cleanOpenReview, zidiClean, openUI) \
    X(cleanRemoveApp, zidiClean, headlessFeature) \
    X(batteryToggleLowPower, zidiBattery, headlessFeature) \
    X(batteryOpenHealth, zidiBattery, openUI) \
    X(focusStartSession, zidiFocus, headlessFeature) \
    X(focusStopSession, zidiFocus, headlessFeature) \
    X(focusToggleShield, zidiFocus, headlessFeature) \
    X(focusToggleAmbient, zidiFocus, headlessFeature) \
    X(focusOpenTimer, zidiFocus, overlayOrMiniUI) \
    X(focusOpenStats, zidiFocus, openUI) \
    X(focusOpenMiniTimer, zidiFocus, overlayOrMiniUI) \
    X(taskAddQuickTask, zidiTask, headlessFeature) \
    X(taskCompleteTask, zidiTask, headlessFeature) \
    X(taskRefreshPlan, zidiTask, headlessFeature) \
    X(taskOpenToday, zidiTask, openUI) \
    X(taskOpenMiniPanel, zidiTask, overlayOrMiniUI) \
    X(taskOpenPlanner, zidiTask, openUI) \
    X(notesCreateNote, zidiNotes, headlessFeature) \
    X(notesSearchNotes, zidiNotes, headlessFeature) \
    X(notesOpenNote, zidiNotes, openUI) \
    X(notesOpenQuickNote, zidiNotes, overlayOrMiniUI) \
    X(mailOpenInbox, zidiMail, openUI) \
    X(mailOpenCompose, zidiMail, openUI) \
    X(mailRefreshInbox, zidiMail, headlessFeature) \
    X(calendarAddEvent, zidiCalendar, headlessFeature) \
    X(calendarOpenToday, zidiCalendar, openUI) \
    X(calendarOpenAgenda, zidiCalendar, overlayOrMiniUI) \
    X(docsExportPDF, zidiDocs, headlessFeature) \
    X(docsOpenRecent, zidiDocs, openUI) \
    X(docsOpenEditor, zidiDocs, openUI) \
    X(clipClearHistory, zidiClip, headlessFeature) \
    X(clipSaveLink, zidiClip, headlessFeature) \
    X(clipTogglePause, zidiClip, headlessFeature) \
    X(clipOpenHistory, zidiClip, overlayOrMiniUI) \
    X(clipOpenPinboard, zidiClip, openUI) \
    X(snippetsExpandSnippet, zidiSnippets, headlessFeature) \
    X(snippetsOpenLibrary, zidiSnippets, openUI) \
    X(timerStartCountdown, zidiTimer, headlessFeature) \
    X(timerStopAll, zidiTimer, headlessFeature) \
    X(timerOpenHistory, zidiTimer, openUI) \
    X(journalAddEntry, zidiJournal, headlessFeature) \
    X(journalOpenToday, zidiJournal, openUI) \
    X(voiceToggleDictation, vozoZodod, overlayOrMiniUI) \
    X(readerSyncFeeds, zidiReader, headlessFeature) \
    X(readerOpenLibrary, zidiReader, openUI) \
    X(readerOpenArticle, zidiReader, openUI) \
    X(translateTranslateText, zidiTranslate, headlessFeature) \
    X(translateOpenWindow, zidiTranslate, openUI) \
    X(translateOpenPopover, zidiTranslate, overlayOrMiniUI) \
    X(translateToggleClipboardWatch, zidiTranslate, headlessFeature) \
    X(scanCaptureText, zidiScan, headlessFeature) \
    X(scanOpenScanner, zidiScan, openUI) \
    X(pdfCompressFile, zidiPdf, headlessFeature) \
    X(pdfOpenViewer, zidiPdf, openUI) \
    X(photosOpenLibrary, zidiPhotos, openUI) \
    X(playerTogglePlayback, zidiPlayer, headlessFeature) \
    X(playerOpenPlayer, zidiPlayer, openUI) \
    X(playerOpenMiniPlayer, zidiPlayer, overlayOrMiniUI) \
    X(podcastOpenLibrary, zidiPodcast, openUI) \
    X(radioTogglePlayback, zidiRadio, headlessFeature) \
    X(radioOpenStations, zidiRadio, openUI) \
    X(cameraOpenViewer, zidiCamera, openUI) \
    X(recorderStartRecording, zidiRecorder, headlessFeature) \
    X(recorderStopRecording, zidiRecorder, headlessFeature) \
    X(recorderOpenLibrary, zidiRecorder, openUI) \
    X(musicTogglePlayback, zidiMusic, headlessFeature) \
    X(musicPlayNext, zidiMusic, headlessFeature) \
    X(musicOpenPlayer, zidiMusic, openUI) \
    X(musicOpenMiniPlayer, zidiMusic, overlayOrMiniUI) \
    X(musicOpenQueue, zidiMusic, openUI) \
    X(mixerToggleMuteAll, zidiMixer, headlessFeature) \
    X(mixerOpenMixer, zidiMixer, openUI) \
    X(mixerOpenMiniMixer, zidiMixer, overlayOrMiniUI) \
    X(mixerResetVolumes, zidiMixer, headlessFeature) \
    X(netRunDiagnostics, zidiNet, headlessFeature) \
    X(netRefreshConnections, zidiNet, headlessFeature) \
    X(netOpenMonitor, zidiNet, openUI) \
    X(netOpenUsage, zidiNet, openUI) \
    X(wifiRunSignalScan, zidiWifi, headlessFeature) \
    X(wifiOpenNetworks, zidiWifi, openUI) \
    X(wifiToggleRadio, zidiWifi, headlessFeature) \
    X(vpnToggleConnection, zidiVPN, headlessFeature) \
    X(vpnOpenServers, zidiVPN, openUI) \
    X(firewallOpenRules, zidiFirewall, openUI) \
    X(firewallToggleStealth, zidiFirewall, headlessFeature) \
    X(dnsFlushCache, zidiDNS, headlessFeature) \
    X(dnsOpenSettings, zidiDNS, openUI) \
    X(dnsToggleFilter, zidiDNS, headlessFeature) \
    X(speedRunTest, zidiSpeed, headlessFeature) \
    X(speedOpenHistory, zidiSpeed, openUI) \
    X(shareSendFile, zidiShare, headlessFeature) \
    X(shareOpenTransfers, zidiShare, openUI) \
    X(syncStartSync, zidiSync, headlessFeature) \
    X(syncOpenStatus, zidiSync, openUI) \
    X(syncStopSync, zidiSync, headlessFeature) \
    X(backupStartBackup, zidiBackup, headlessFeature) \
    X(backupOpenSnapshots, zidiBackup, openUI) \
    X(backupRefreshTargets, zidiBackup, headlessFeature) \
    X(backupStopBackup, zidiBackup, headlessFeature) \
    X(vaultQueryItems, zidiVault, headlessFeature) \
    X(vaultLockAll, zidiVault, headlessFeature) \
    X(vaultOpenVault, zidiVault, openUI) \
    X(shellOpenTerminal, zidiShell, openUI) \
    X(shellOpenSnippets, zidiShell, openUI) \
    X(shellToggleQuake, zidiShell, headlessFeature)

// clang-format on

class ZidiSuiteCommandKind
{
public:
    // Each row of the list becomes one enumerator, numbered from 0 in list order: killAllFrozen is
    // 0, killTerminatePID 1, ramSmartOffload 10. A row inserted or moved shifts the codes after
    // it, which leaves envelopes unharmed because they carry the name, but would change the
    // meaning of a stored code. The .cpp indexes its table by these numbers and checks the match
    // at build time. The underlying unsigned char ends at 255, so a 257th row would not compile.
    enum Code : unsigned char {
#define ZIDI_SUITE_COMMAND_KIND_CODE(name, app, style) name,
        ZIDI_SUITE_COMMAND_KINDS(ZIDI_SUITE_COMMAND_KIND_CODE)
#undef ZIDI_SUITE_COMMAND_KIND_CODE
    };
    // Number of rows in the macro list. The codes run from 0 to count - 1, because each enumerator
    // takes the next value and none is set by hand.
    static const int count;

    // Not explicit, so an enumerator such as ZidiSuiteCommandKind::ramThawAll can be passed where
    // a kind is expected. There is no default constructor, so a kind cannot be created without a
    // code, and a plain integer does not convert by itself. Code that casts one must keep it below
    // count, because the property getters use it as an array index unchecked.
    constexpr ZidiSuiteCommandKind(Code code) : m_code(code) {}
    // What a switch over kinds needs, since the class itself does not convert to an integer or
    // enum.
    constexpr Code code() const { return m_code; }
    // Comparing the code is enough, because name, performer and style all follow from it. Through
    // the implicit constructor, kind == ZidiSuiteCommandKind::mailOpenInbox works too.
    friend constexpr bool operator==(ZidiSuiteCommandKind a, ZidiSuiteCommandKind b) { return a.m_code == b.m_code; }

    // The case name, letter for letter ("voiceToggleDictation").
    QString rawValue() const;
    // Exact, case-sensitive name; anything else is no kind.
    static std::optional<ZidiSuiteCommandKind> fromRawValue(QStringView raw);
    // Filled from the .cpp's table, so a row added to the macro list appears here without further
    // edits.
    static QList<ZidiSuiteCommandKind> allCases();

    // The table decides, and similar names can differ: focusOpenTimer is overlayOrMiniUI,
    // focusOpenStats is openUI, and diskShowLargest is headlessFeature.
    ZidiSuiteCommandExecutionStyle executionStyle() const;
    // False for both overlayOrMiniUI and openUI, so it separates commands without a window from
    // those that show something.
    bool isHeadlessFeature() const { return executionStyle() == ZidiSuiteCommandExecutionStyle::headlessFeature; }
    // The app whose role word begins the name: the one that carries it out.
    ZidiSuiteApp performer() const;

private:
    // The whole state of a kind; the other properties are not stored, so they cannot disagree with
    // the table row.
    Code m_code;
};

// Lets kinds serve as keys in QHash and QSet, which find this overload by argument-dependent
// lookup. It hashes the code alone, just as operator== compares the code alone, so equal kinds
// have equal hashes for the same seed.
inline size_t qHash(ZidiSuiteCommandKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<unsigned>(kind.code()), seed);
}
