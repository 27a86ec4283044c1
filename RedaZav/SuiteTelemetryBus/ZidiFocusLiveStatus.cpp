/*
 * Builds, limits, stores and compares one snapshot of a focus session. The constructor and
 * fromJson both bring numbers into range, while toJson writes the fields as they stand, so a value
 * changed directly in a field is not corrected on the way out. The same key names link toJson and
 * fromJson. Freshness is left to the rule shared with the other live records, and progress is
 * computed from the two second counts on request.
 */
#include "ZidiFocusLiveStatus.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <algorithm>

// Out-of-range numbers are corrected silently rather than rejected: a focusScorePercent of 130
// becomes 100, remainingSeconds of -5 becomes 0 and totalSeconds of 0 becomes 1. The test on
// todayProductiveSeconds is written as >= 0.0 so that NaN, for which every such comparison is
// false, falls to 0.0 as well. Positive infinity passes that test, and toJson then returns
// nothing.
ZidiFocusLiveStatus::ZidiFocusLiveStatus(
    QDateTime timestamp_,
    qint32 senderPID_,
    bool isRunning_,
    bool isBreak_,
    QString sessionModeRaw_,
    qint64 remainingSeconds_,
    qint64 totalSeconds_,
    QString currentIntention_,
    std::optional<QString> activeTaskID_,
    std::optional<QString> activeTaskTitle_,
    std::optional<QString> activeProjectName_,
    bool isShieldActive_,
    qint64 lockedAppsCount_,
    qint64 blockedDomainsCount_,
    bool isStrictMode_,
    bool isAmbientPlaying_,
    qint64 focusScorePercent_,
    qint64 completedSessionsToday_,
    qint64 currentStreakDays_,
    double todayProductiveSeconds_,
    bool isDockedInsideZidiTask_)
    : timestamp(std::move(timestamp_)),
      senderPID(senderPID_),
      isRunning(isRunning_),
      isBreak(isBreak_),
      sessionModeRaw(std::move(sessionModeRaw_)),
      remainingSeconds(std::max<qint64>(remainingSeconds_, 0)),
      totalSeconds(std::max<qint64>(totalSeconds_, 1)),
      currentIntention(std::move(currentIntention_)),
      activeTaskID(std::move(activeTaskID_)),
      activeTaskTitle(std::move(activeTaskTitle_)),
      activeProjectName(std::move(activeProjectName_)),
      isShieldActive(isShieldActive_),
      lockedAppsCount(std::max<qint64>(lockedAppsCount_, 0)),
      blockedDomainsCount(std::max<qint64>(blockedDomainsCount_, 0)),
      isStrictMode(isStrictMode_),
      isAmbientPlaying(isAmbientPlaying_),
      focusScorePercent(std::clamp<qint64>(focusScorePercent_, 0, 100)),
      completedSessionsToday(std::max<qint64>(completedSessionsToday_, 0)),
      currentStreakDays(std::max<qint64>(currentStreakDays_, 0)),
      todayProductiveSeconds((todayProductiveSeconds_ >= 0.0 ? todayProductiveSeconds_ : 0.0)),
      isDockedInsideZidiTask(isDockedInsideZidiTask_)
{
}

bool ZidiFocusLiveStatus::isFresh(const QDateTime &now, double maxAgeSeconds) const
{
    // Both the age of the snapshot and the publisher's process id go into the decision, so a
    // record must carry the id of the process that wrote it.
    return ZidiLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

std::optional<QJsonObject> ZidiFocusLiveStatus::toJson() const
{
    // The writer gathers the fields and reports failure only once, through document(). Keep each
    // key identical to the one in fromJson: since a missing key is tolerated there, a misspelt one
    // would not fail but quietly read back as its default.
    ZidiSuiteDocumentWriter writer;
    writer.date(QStringLiteral("timestamp"), timestamp);
    writer.integer(QStringLiteral("senderPID"), senderPID);
    writer.boolean(QStringLiteral("isRunning"), isRunning);
    writer.boolean(QStringLiteral("isBreak"), isBreak);
    writer.text(QStringLiteral("sessionModeRaw"), sessionModeRaw);
    writer.integer(QStringLiteral("remainingSeconds"), remainingSeconds);
    writer.integer(QStringLiteral("totalSeconds"), totalSeconds);
    writer.text(QStringLiteral("currentIntention"), currentIntention);
    // The three optional texts have a state of their own for "none", distinct from an empty text,
    // so they use a separate writer call.
    writer.optionalText(QStringLiteral("activeTaskID"), activeTaskID);
    writer.optionalText(QStringLiteral("activeTaskTitle"), activeTaskTitle);
    writer.optionalText(QStringLiteral("activeProjectName"), activeProjectName);
    writer.boolean(QStringLiteral("isShieldActive"), isShieldActive);
    writer.integer(QStringLiteral("lockedAppsCount"), lockedAppsCount);
    writer.integer(QStringLiteral("blockedDomainsCount"), blockedDomainsCount);
    writer.boolean(QStringLiteral("isStrictMode"), isStrictMode);
    writer.boolean(QStringLiteral("isAmbientPlaying"), isAmbientPlaying);
    writer.integer(QStringLiteral("focusScorePercent"), focusScorePercent);
    writer.integer(QStringLiteral("completedSessionsToday"), completedSessionsToday);
    writer.integer(QStringLiteral("currentStreakDays"), currentStreakDays);
    // The one floating-point field, and so the one that can hold a value JSON cannot express.
    writer.number(QStringLiteral("todayProductiveSeconds"), todayProductiveSeconds);
    writer.boolean(QStringLiteral("isDockedInsideZidiTask"), isDockedInsideZidiTask);
    return writer.document();
}

std::optional<ZidiFocusLiveStatus> ZidiFocusLiveStatus::fromJson(const QJsonObject &object)
{
    // The reader remembers a failed read, which lets the fields be read in a row and checked once
    // at the end.
    ZidiSuiteDocumentReader reader(object);
    ZidiFocusLiveStatus record;
    // These two are read without a has() test, so a document lacking either is refused; a default
    // would make no sense for the values isFresh depends on.
    record.timestamp = reader.date(QStringLiteral("timestamp"));
    record.senderPID = reader.int32(QStringLiteral("senderPID"));
    // From here on has() is asked first, because reading an absent key directly would count as a
    // failure. This lets documents without the newer or unused keys still load.
    record.isRunning = reader.has(QStringLiteral("isRunning")) ? reader.boolean(QStringLiteral("isRunning")) : false;
    record.isBreak = reader.has(QStringLiteral("isBreak")) ? reader.boolean(QStringLiteral("isBreak")) : false;
    record.sessionModeRaw = reader.has(QStringLiteral("sessionModeRaw")) ? reader.text(QStringLiteral("sessionModeRaw")) : QStringLiteral("pomodoro25");
    // An absent key gives 1500, while a present value is only held at 0 or more, so -20 becomes 0.
    // The two second counts default independently: a document with only totalSeconds 3000 gets
    // 1500 remaining, and progress() then returns 0.5.
    record.remainingSeconds = reader.has(QStringLiteral("remainingSeconds")) ? std::max<qint64>(reader.integer(QStringLiteral("remainingSeconds")), 0) : 1500;
    // The lower limit is 1, not 0, because progress() divides by this value.
    record.totalSeconds = reader.has(QStringLiteral("totalSeconds")) ? std::max<qint64>(reader.integer(QStringLiteral("totalSeconds")), 1) : 1500;
    record.currentIntention = reader.has(QStringLiteral("currentIntention")) ? reader.text(QStringLiteral("currentIntention")) : QString();
    record.activeTaskID = reader.optionalText(QStringLiteral("activeTaskID"));
    record.activeTaskTitle = reader.optionalText(QStringLiteral("activeTaskTitle"));
    record.activeProjectName = reader.optionalText(QStringLiteral("activeProjectName"));
    record.isShieldActive = reader.has(QStringLiteral("isShieldActive")) ? reader.boolean(QStringLiteral("isShieldActive")) : false;
    record.lockedAppsCount = reader.has(QStringLiteral("lockedAppsCount")) ? std::max<qint64>(reader.integer(QStringLiteral("lockedAppsCount")), 0) : 0;
    record.blockedDomainsCount = reader.has(QStringLiteral("blockedDomainsCount")) ? std::max<qint64>(reader.integer(QStringLiteral("blockedDomainsCount")), 0) : 0;
    record.isStrictMode = reader.has(QStringLiteral("isStrictMode")) ? reader.boolean(QStringLiteral("isStrictMode")) : false;
    record.isAmbientPlaying = reader.has(QStringLiteral("isAmbientPlaying")) ? reader.boolean(QStringLiteral("isAmbientPlaying")) : false;
    // Limited on both sides as in the constructor: 130 is read as 100 and -3 as 0.
    record.focusScorePercent = reader.has(QStringLiteral("focusScorePercent")) ? std::clamp<qint64>(reader.integer(QStringLiteral("focusScorePercent")), 0, 100) : 0;
    record.completedSessionsToday = reader.has(QStringLiteral("completedSessionsToday")) ? std::max<qint64>(reader.integer(QStringLiteral("completedSessionsToday")), 0) : 0;
    record.currentStreakDays = reader.has(QStringLiteral("currentStreakDays")) ? std::max<qint64>(reader.integer(QStringLiteral("currentStreakDays")), 0) : 0;
    // Same rule as in the constructor: -5 is read as 0.0 and 90.5 stays 90.5.
    record.todayProductiveSeconds = reader.has(QStringLiteral("todayProductiveSeconds")) ? (reader.number(QStringLiteral("todayProductiveSeconds")) >= 0.0 ? reader.number(QStringLiteral("todayProductiveSeconds")) : 0.0) : 0.0;
    record.isDockedInsideZidiTask = reader.has(QStringLiteral("isDockedInsideZidiTask")) ? reader.boolean(QStringLiteral("isDockedInsideZidiTask")) : false;
    // One failed read discards the whole record, so a caller never gets a partly filled one.
    if (!reader.ok())
        return std::nullopt;
    return record;
}

bool operator==(const ZidiFocusLiveStatus &a, const ZidiFocusLiveStatus &b)
{
    // QDateTime compares instants, so the same moment given in two time zones is equal. Texts go
    // through zidiCanonicallyEqual instead of ==, so a precomposed accented letter equals its base
    // letter plus combining accent. A new field must be added here by hand, or records differing
    // only in it count as equal.
    return a.timestamp == b.timestamp
        && a.senderPID == b.senderPID
        && a.isRunning == b.isRunning
        && a.isBreak == b.isBreak
        && zidiCanonicallyEqual(a.sessionModeRaw, b.sessionModeRaw)
        && a.remainingSeconds == b.remainingSeconds
        && a.totalSeconds == b.totalSeconds
        && zidiCanonicallyEqual(a.currentIntention, b.currentIntention)
        && zidiCanonicallyEqual(a.activeTaskID, b.activeTaskID)
        && zidiCanonicallyEqual(a.activeTaskTitle, b.activeTaskTitle)
        && zidiCanonicallyEqual(a.activeProjectName, b.activeProjectName)
        && a.isShieldActive == b.isShieldActive
        && a.lockedAppsCount == b.lockedAppsCount
        && a.blockedDomainsCount == b.blockedDomainsCount
        && a.isStrictMode == b.isStrictMode
        && a.isAmbientPlaying == b.isAmbientPlaying
        && a.focusScorePercent == b.focusScorePercent
        && a.completedSessionsToday == b.completedSessionsToday
        && a.currentStreakDays == b.currentStreakDays
        && a.todayProductiveSeconds == b.todayProductiveSeconds
        && a.isDockedInsideZidiTask == b.isDockedInsideZidiTask;
}

double ZidiFocusLiveStatus::progress() const
{
    // With 300 of 1500 seconds left this is 1 - 0.2 = 0.8; with 1800 left it is -0.2, which the
    // clamp raises to 0. The max is needed although the constructor and fromJson keep the total at
    // 1 or more, because a default-constructed record has a total of 0.
    return zidiClampUnit(1.0 - double(remainingSeconds) / double(std::max<qint64>(totalSeconds, 1)));
}
