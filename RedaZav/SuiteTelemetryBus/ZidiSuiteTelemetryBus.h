#pragma once

#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteNotifications.h"
#include "RedaZav/SuiteTelemetryBus/ZidiFocusLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiKillLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiLiveActivityTile.h"
#include "RedaZav/SuiteTelemetryBus/ZidiMemoryProbe.h"
#include "RedaZav/SuiteTelemetryBus/ZidiMixerLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiMusicLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiPulseLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiRAMLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiTaskLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiVirtualMemorySummary.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Live state shared by the suite's apps without a server: small JSON files in
// one folder (live-status records of seven apps, one live tile per app in
// "LiveTiles"), trusted only while recent and while their writer lives, and
// two notifications. Files are 0600 in 0700 folders (tiles carry dictated
// text); files over 256 KiB are not read.
//
// No lock and no queue: every call does its file work on the caller's
// thread; writes are atomic (temporary file, rename) and skip fsync, since a
// tile is rewritten twice a second. Observers run their handlers on the GUI
// thread. Nothing throws or reports an error: failures are ignored writes,
// nothing, or an empty list.
class ZidiSuiteTelemetryBus
{
public:
    static constexpr qint64 maximumDocumentBytes = 256 * 1024;

    // How long the memory app's status is trusted for the summary.
    static constexpr double memoryStatusMaxAgeSeconds = 18.0;

    // Without a base: $XDG_DATA_HOME/ZezuvadEd/SuiteTelemetry; a base is used
    // as it is. Creates nothing. `memoryRoots` stand in for /proc, /sys and
    // the volumes folder in tests.
    explicit ZidiSuiteTelemetryBus(const std::optional<QString> &baseDirectory = std::nullopt,
                                   ZidiMemoryProbe::Roots memoryRoots = {});
    // The process-wide bus, made on first use.
    static ZidiSuiteTelemetryBus &shared();

    QString baseDirectory() const { return m_baseDirectory; }
    QString liveTilesDirectory() const;
    QString liveTilePath(ZidiSuiteApp app) const;

    static QString telemetryUpdatedNotification();
    static QString focusDockHoverNotification();

    // The live-status file of one of the seven publishing apps (fixed names
    // such as "zolkram-live.json"); nothing for other apps.
    std::optional<QString> statusPath(ZidiSuiteApp app) const;

    // Each writes its app's status file; with notifyPeers, telemetryUpdated
    // is posted, also when the write failed. Pulse and Kill never post.
    void publishRAMStatus(const ZidiRAMLiveStatus &status, bool notifyPeers) const;
    void publishPulseStatus(const ZidiPulseLiveStatus &status) const;
    void publishKillStatus(const ZidiKillLiveStatus &status) const;
    void publishMixerStatus(const ZidiMixerLiveStatus &status, bool notifyPeers) const;
    void publishMusicStatus(const ZidiMusicLiveStatus &status, bool notifyPeers) const;
    void publishFocusStatus(const ZidiFocusLiveStatus &status, bool notifyPeers) const;
    void publishTaskStatus(const ZidiTaskLiveStatus &status, bool notifyPeers) const;
    // The record when its file reads, decodes and is fresh.
    std::optional<ZidiRAMLiveStatus> readRAMStatus(const QDateTime &now, double maxAgeSeconds) const;
    std::optional<ZidiPulseLiveStatus> readPulseStatus(const QDateTime &now, double maxAgeSeconds) const;
    std::optional<ZidiKillLiveStatus> readKillStatus(const QDateTime &now, double maxAgeSeconds) const;
    std::optional<ZidiMixerLiveStatus> readMixerStatus(const QDateTime &now, double maxAgeSeconds) const;
    std::optional<ZidiMusicLiveStatus> readMusicStatus(const QDateTime &now, double maxAgeSeconds) const;
    std::optional<ZidiFocusLiveStatus> readFocusStatus(const QDateTime &now, double maxAgeSeconds) const;
    std::optional<ZidiTaskLiveStatus> readTaskStatus(const QDateTime &now, double maxAgeSeconds) const;
    void clearStatus(ZidiSuiteApp app) const;

    // The memory app's fresh status with the measurement as a floor, else
    // the measurement alone (with its own scan of mounted pool images).
    ZidiVirtualMemorySummary readVirtualMemorySummary(const QDateTime &now) const;

    // Writes the tile as LiveTiles/<app raw lower>.json; with notifyPeers,
    // posts telemetryUpdated (also when the write failed; not when the tile
    // could not be encoded).
    void publishLiveTile(const ZidiLiveActivityTile &tile, bool notifyPeers) const;
    void clearLiveTile(ZidiSuiteApp app) const;
    // Fresh tiles, higher priority first, then newer first; hidden files and
    // names not ending in ".json" (any case) are skipped, so are unreadable ones.
    QList<ZidiLiveActivityTile> readLiveTiles(const QDateTime &now, double maxAgeSeconds) const;

    static bool isPIDAlive(qint32 pid);

    // Handlers run on the GUI thread; keep the observer to keep observing.
    std::unique_ptr<ZidiSuiteNotificationObserver> observeTelemetryUpdates(std::function<void()> handler) const;
    // Posts "mini", "studio" or, for nothing, "none".
    static bool postFocusDockHoverTarget(const std::optional<QString> &target);
    // The handler gets "mini" or "studio", or nothing for anything else.
    std::unique_ptr<ZidiSuiteNotificationObserver>
    observeFocusDockHover(std::function<void(const std::optional<QString> &)> handler) const;

    // "mini" or "studio" when the dragged frame's centre lies in that target
    // or 22 % of its area overlaps it (mini tested first); frames 1 point
    // wide or high never hit.
    static std::optional<QString> detectDockDropTarget(const QRectF &draggedFrame,
                                                       const std::optional<QRectF> &miniTarget,
                                                       const std::optional<QRectF> &studioTarget);

private:
    template <typename R>
    void publishStatus(ZidiSuiteApp app, const R &status, bool notifyPeers) const;
    template <typename R>
    std::optional<R> readStatus(ZidiSuiteApp app, const QDateTime &now, double maxAgeSeconds) const;
    // Writes a document into `folder` (made first), then notifies when asked.
    void publish(const QString &folder, const QString &path, const std::optional<QByteArray> &bytes,
                 bool notifyPeers) const;

    QString m_baseDirectory;
    ZidiMemoryProbe m_memoryProbe;
};
