/*
 * Exchanges the live states of the suite's apps through JSON files below one base directory, which
 * are the state the processes share. Publishing encodes a record, writes it to a fixed file per
 * app and may post a notification; reading loads the file, decodes it and drops it when it is not
 * fresh, so an empty result stands for missing, malformed and stale alike. Live tiles take the
 * same path in a folder of their own. The memory summary joins the memory app's status with kernel
 * figures, and the drag geometry at the end picks a dock target whose name can be sent by
 * notification.
 */
#include "ZidiSuiteTelemetryBus.h"

#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteDocument.h"
#include "RedaZav/SuiteTelemetryBus/ZidiLiveFreshness.h"
#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <unistd.h>

namespace {

// Share of the dragged frame's area that must overlap a target.
constexpr double kDropOverlapShare = 0.22;

// Both sides must be greater than 1, so a frame exactly 1 wide fails, as do negative and NaN
// sizes. This also keeps the area that hits() divides by above zero.
bool isUsableFrame(const QRectF &rect)
{
    return rect.width() > 1.0 && rect.height() > 1.0;
}

// Half-open on the far edges, like the point tests of the platform's rectangles.
bool containsPoint(const QRectF &rect, const QPointF &point)
{
    // With a target from 0 to 100, x = 0 is inside and x = 100 is outside, so a point on the edge
    // shared by two adjoining targets belongs to one of them only.
    const QRectF r = rect.normalized();
    return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
}

// Decides in two stages whether a dragged frame counts as over a target: the frame's centre first,
// then the share of its area that overlaps. An absent target never hits.
bool hits(const QRectF &dragged, const std::optional<QRectF> &target)
{
    if (!target || !isUsableFrame(dragged) || !isUsableFrame(*target))
        return false;
    // The centre alone is enough, whatever the overlap. A 400 x 300 window centred on a 50 x 50
    // target covers it with only about 2% of its area, which the share test below would turn down.
    if (containsPoint(*target, dragged.center()))
        return true;
    const QRectF overlap = dragged.normalized().intersected(target->normalized());
    if (overlap.isNull() || overlap.isEmpty())
        return false;
    // The share is taken of the dragged frame, not of the target. A 200 x 100 frame reaching 50
    // points into a tall target gives 5000 / 20000 = 0.25 and hits; reaching 40 points in gives
    // 0.20 and does not.
    return (overlap.width() * overlap.height()) / (dragged.width() * dragged.height()) >= kDropOverlapShare;
}

// Ties an app to the name of its status file; statusPath() searches these rows, and an app without
// one has no status file.
struct StatusFileRow
{
    ZidiSuiteApp::Code kind;
    const char *fileName;
};

// The status files every app of the suite reads and writes. Their names are
// fixed texts, not formed from the apps' raw values.
constexpr StatusFileRow statusFileTable[] = {
    {ZidiSuiteApp::zidiRAM, "zolkram-live.json"},     {ZidiSuiteApp::zidiPulse, "zolkpulse-live.json"},
    {ZidiSuiteApp::zidiKill, "zolkkill-live.json"},   {ZidiSuiteApp::zidiMixer, "zolkmixer-live.json"},
    {ZidiSuiteApp::zidiMusic, "zolkmusic-live.json"}, {ZidiSuiteApp::zidiFocus, "zolkfocus-live.json"},
    {ZidiSuiteApp::zidiTask, "zolktask-live.json"},
};

// Merges a fresh status with the kernel's own figures. What only the memory app knows, such as
// pools, disks and frozen processes, is copied as reported; the physical and swap sizes are
// checked against the measurement.
ZidiVirtualMemorySummary summaryFromStatus(const ZidiRAMLiveStatus &status, const ZidiMemoryProbe::KernelMemory &measured)
{
    // A reported value wins as soon as it is above 0: 12000 reported against 13000 measured stays
    // 12000, while 0 or a negative number gives way to the measurement.
    const auto positiveOr = [](qint64 reported, qint64 fallback) { return reported > 0 ? reported : fallback; };
    ZidiVirtualMemorySummary summary;
    summary.physicalTotalBytes = positiveOr(status.physicalTotalBytes, measured.physicalTotal);
    summary.physicalUsedBytes = positiveOr(status.physicalUsedBytes, measured.physicalUsed);
    summary.compressedBytes = positiveOr(status.compressedBytes, measured.compressed);
    // Swap takes the larger of the two figures, so 0 reported and 2048 measured give 2048, and a
    // report above the measurement is kept.
    summary.swapTotalBytes = std::max(status.swapTotalBytes, measured.swapTotal);
    summary.swapUsedBytes = std::max(status.swapUsedBytes, measured.swapUsed);
    summary.swapFileCount = status.swapFileCount;
    summary.swapEncrypted = status.swapEncrypted;
    summary.pressureLevel = status.pressureLevel;
    // Rests on the caller having passed a status that was found fresh; the path without a status
    // leaves this field at its default.
    summary.isZidiRAMRunning = true;
    summary.activeDiskPoolCount = status.activeDiskPoolCount;
    summary.diskPoolVirtualBytes = status.diskPoolVirtualBytes;
    summary.diskPoolActualDiskBytes = status.diskPoolActualDiskBytes;
    summary.diskPoolNames = status.diskPoolNames;
    summary.mountedSparseDiskCount = status.mountedSparseDiskCount;
    summary.sparseDiskVirtualBytes = status.sparseDiskVirtualBytes;
    summary.sparseDiskActualBytes = status.sparseDiskActualBytes;
    summary.sparseDiskNames = status.sparseDiskNames;
    summary.mountedRAMDiskCount = status.mountedRAMDiskCount;
    summary.ramDiskTotalBytes = status.ramDiskTotalBytes;
    summary.ramDiskNames = status.ramDiskNames;
    summary.frozenAppCount = status.frozenAppCount;
    summary.frozenPIDs = status.frozenPIDs;
    summary.reclaimedFromFrozenBytes = status.reclaimedFromFrozenBytes;
    return summary;
}

} // namespace

// Only a missing argument selects the default folder; a given directory is used as it stands.
ZidiSuiteTelemetryBus::ZidiSuiteTelemetryBus(const std::optional<QString> &baseDirectory,
                                             ZidiMemoryProbe::Roots memoryRoots)
    : m_baseDirectory(baseDirectory ? *baseDirectory : ZidiPaths::suiteDirectory() + QStringLiteral("/SuiteTelemetry")),
      m_memoryProbe(std::move(memoryRoots))
{
}

// Built on the first call; the language guarantees a single construction even if several threads
// arrive at once.
ZidiSuiteTelemetryBus &ZidiSuiteTelemetryBus::shared()
{
    static ZidiSuiteTelemetryBus bus;
    return bus;
}

// A folder apart from the status files, which also end in .json and would otherwise turn up in the
// listing of readLiveTiles().
QString ZidiSuiteTelemetryBus::liveTilesDirectory() const
{
    return m_baseDirectory + QStringLiteral("/LiveTiles");
}

// One file per app, so a new tile replaces the app's previous one, and clearLiveTile() finds it by
// the same path.
QString ZidiSuiteTelemetryBus::liveTilePath(ZidiSuiteApp app) const
{
    return liveTilesDirectory() + u'/' + app.fileStem() + QStringLiteral(".json");
}

QString ZidiSuiteTelemetryBus::telemetryUpdatedNotification()
{
    return QStringLiteral("com.zezuvaded.suite.telemetryUpdated");
}

QString ZidiSuiteTelemetryBus::focusDockHoverNotification()
{
    return QStringLiteral("com.zezuvaded.suite.focusDockHover");
}

// The notification does not depend on the outcome of the write, so receivers should take it as a
// cue to read again, not as proof of new data.
void ZidiSuiteTelemetryBus::publish(const QString &folder, const QString &path, const std::optional<QByteArray> &bytes,
                                    bool notifyPeers) const
{
    // The folder has to exist before the write, and it is only created when there is something to
    // store. Mode 0600 gives access to the owning user alone.
    if (bytes && ZidiPaths::ensureDirectory(folder))
        ZidiAtomicFile::write(path, *bytes, 0600, ZidiAtomicFile::Durability::unsynced);
    if (notifyPeers)
        ZidiSuiteNotifications::post(telemetryUpdatedNotification());
}

std::optional<QString> ZidiSuiteTelemetryBus::statusPath(ZidiSuiteApp app) const
{
    for (const StatusFileRow &row : statusFileTable) {
        if (row.kind == app.code())
            return m_baseDirectory + u'/' + QLatin1String(row.fileName);
    }
    return std::nullopt;
}

// Expects an app that has a row in statusFileTable, as the named publish methods below pass. The
// template is defined in this source file, so its implicit instantiation works only for callers
// here.
template <typename R>
void ZidiSuiteTelemetryBus::publishStatus(ZidiSuiteApp app, const R &status, bool notifyPeers) const
{
    publish(m_baseDirectory, statusPath(app).value_or(QString()), zidiEncodeLiveRecord(status), notifyPeers);
}

// Looks up the path, loads, decodes and checks the age, and gives up at the first step that yields
// nothing. Callers cannot tell which step it was.
template <typename R>
std::optional<R> ZidiSuiteTelemetryBus::readStatus(ZidiSuiteApp app, const QDateTime &now, double maxAgeSeconds) const
{
    const std::optional<QString> path = statusPath(app);
    const std::optional<QByteArray> bytes = path ? zidiReadSuiteFile(*path, maximumDocumentBytes, false) : std::nullopt;
    if (!bytes)
        return std::nullopt;
    std::optional<R> status = zidiDecodeLiveRecord<R>(*bytes);
    // Freshness can only be judged after decoding, since it is the record itself that carries the
    // timestamp and the sender.
    if (!status || !status->isFresh(now, maxAgeSeconds))
        return std::nullopt;
    return status;
}

void ZidiSuiteTelemetryBus::publishRAMStatus(const ZidiRAMLiveStatus &status, bool notifyPeers) const
{
    publishStatus(ZidiSuiteApp::zidiRAM, status, notifyPeers);
}

void ZidiSuiteTelemetryBus::publishPulseStatus(const ZidiPulseLiveStatus &status) const
{
    // Notification is fixed to off here and for the kill status, so observers of telemetry updates
    // are not woken by these two; readers see the change at their next read.
    publishStatus(ZidiSuiteApp::zidiPulse, status, false);
}

void ZidiSuiteTelemetryBus::publishKillStatus(const ZidiKillLiveStatus &status) const
{
    publishStatus(ZidiSuiteApp::zidiKill, status, false);
}

void ZidiSuiteTelemetryBus::publishMixerStatus(const ZidiMixerLiveStatus &status, bool notifyPeers) const
{
    publishStatus(ZidiSuiteApp::zidiMixer, status, notifyPeers);
}

void ZidiSuiteTelemetryBus::publishMusicStatus(const ZidiMusicLiveStatus &status, bool notifyPeers) const
{
    publishStatus(ZidiSuiteApp::zidiMusic, status, notifyPeers);
}

void ZidiSuiteTelemetryBus::publishFocusStatus(const ZidiFocusLiveStatus &status, bool notifyPeers) const
{
    publishStatus(ZidiSuiteApp::zidiFocus, status, notifyPeers);
}

void ZidiSuiteTelemetryBus::publishTaskStatus(const ZidiTaskLiveStatus &status, bool notifyPeers) const
{
    publishStatus(ZidiSuiteApp::zidiTask, status, notifyPeers);
}

// In each of these read methods the record type and the app must name the same pair as in the
// publish method. A mismatch would still compile and decode another app's file.
std::optional<ZidiRAMLiveStatus> ZidiSuiteTelemetryBus::readRAMStatus(const QDateTime &now, double maxAgeSeconds) const
{
    return readStatus<ZidiRAMLiveStatus>(ZidiSuiteApp::zidiRAM, now, maxAgeSeconds);
}

std::optional<ZidiPulseLiveStatus> ZidiSuiteTelemetryBus::readPulseStatus(const QDateTime &now,
                                                                          double maxAgeSeconds) const
{
    return readStatus<ZidiPulseLiveStatus>(ZidiSuiteApp::zidiPulse, now, maxAgeSeconds);
}

std::optional<ZidiKillLiveStatus> ZidiSuiteTelemetryBus::readKillStatus(const QDateTime &now, double maxAgeSeconds) const
{
    return readStatus<ZidiKillLiveStatus>(ZidiSuiteApp::zidiKill, now, maxAgeSeconds);
}

std::optional<ZidiMixerLiveStatus> ZidiSuiteTelemetryBus::readMixerStatus(const QDateTime &now,
                                                                          double maxAgeSeconds) const
{
    return readStatus<ZidiMixerLiveStatus>(ZidiSuiteApp::zidiMixer, now, maxAgeSeconds);
}

std::optional<ZidiMusicLiveStatus> ZidiSuiteTelemetryBus::readMusicStatus(const QDateTime &now,
                                                                          double maxAgeSeconds) const
{
    return readStatus<ZidiMusicLiveStatus>(ZidiSuiteApp::zidiMusic, now, maxAgeSeconds);
}

std::optional<ZidiFocusLiveStatus> ZidiSuiteTelemetryBus::readFocusStatus(const QDateTime &now,
                                                                          double maxAgeSeconds) const
{
    return readStatus<ZidiFocusLiveStatus>(ZidiSuiteApp::zidiFocus, now, maxAgeSeconds);
}

std::optional<ZidiTaskLiveStatus> ZidiSuiteTelemetryBus::readTaskStatus(const QDateTime &now, double maxAgeSeconds) const
{
    return readStatus<ZidiTaskLiveStatus>(ZidiSuiteApp::zidiTask, now, maxAgeSeconds);
}

// The result of unlink is ignored, so clearing a status that was never written does no harm. An
// app without a status file is passed over, and no notification goes out.
void ZidiSuiteTelemetryBus::clearStatus(ZidiSuiteApp app) const
{
    if (const std::optional<QString> path = statusPath(app))
        ::unlink(QFile::encodeName(*path).constData());
}

ZidiVirtualMemorySummary ZidiSuiteTelemetryBus::readVirtualMemorySummary(const QDateTime &now) const
{
    // Measured first because both paths below need it: as a fallback beside a fresh status, or as
    // the main source without one.
    const ZidiMemoryProbe::KernelMemory measured = m_memoryProbe.readKernelMemoryAndSwap();
    if (const std::optional<ZidiRAMLiveStatus> status = readRAMStatus(now, memoryStatusMaxAgeSeconds))
        return summaryFromStatus(*status, measured);
    // Reached only without a fresh status, so the mounted disks have to be looked up directly.
    // Disk pools, RAM disks, frozen processes and the swap file count have no source on this path
    // and keep their defaults.
    const ZidiMemoryProbe::SparseDisks disks = m_memoryProbe.detectMountedZidiRAMSparseDisks();
    ZidiVirtualMemorySummary summary;
    summary.physicalTotalBytes = measured.physicalTotal;
    summary.physicalUsedBytes = measured.physicalUsed;
    summary.compressedBytes = measured.compressed;
    summary.swapTotalBytes = measured.swapTotal;
    summary.swapUsedBytes = measured.swapUsed;
    summary.swapEncrypted = measured.swapEncrypted;
    summary.pressureLevel = measured.pressureLevel;
    summary.mountedSparseDiskCount = disks.count;
    summary.sparseDiskVirtualBytes = disks.totalCapacityBytes;
    summary.sparseDiskActualBytes = disks.usedBytes;
    summary.sparseDiskNames = disks.names;
    return summary;
}

void ZidiSuiteTelemetryBus::publishLiveTile(const ZidiLiveActivityTile &tile, bool notifyPeers) const
{
    // A tile that cannot be encoded ends here, before publish(), so neither a write nor a
    // notification follows.
    const std::optional<QByteArray> bytes = tile.encode();
    if (!bytes)
        return;
    publish(liveTilesDirectory(), liveTilePath(tile.app()), bytes, notifyPeers);
}

void ZidiSuiteTelemetryBus::clearLiveTile(ZidiSuiteApp app) const
{
    ::unlink(QFile::encodeName(liveTilePath(app)).constData());
}

// Gathers the fresh tiles of all apps. A file that cannot be read or decoded, or is stale, is
// skipped without affecting the others, and a missing folder gives an empty list.
QList<ZidiLiveActivityTile> ZidiSuiteTelemetryBus::readLiveTiles(const QDateTime &now, double maxAgeSeconds) const
{
    QList<ZidiLiveActivityTile> tiles;
    const QDir folder(liveTilesDirectory());
    // Hidden files are left out by the filter; the writer's temporary files
    // end in ".tmp-…" and fail the extension test.
    const QStringList names = folder.entryList(QDir::Files | QDir::System, QDir::Unsorted);
    for (const QString &name : names) {
        // Takes the text after the last dot, in any letter case: "a.JSON" passes, "a.json.tmp-1"
        // yields "tmp-1" and fails, and a name without a dot is left out.
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0 || name.mid(dot + 1).compare(QLatin1String("json"), Qt::CaseInsensitive) != 0)
            continue;
        const std::optional<QByteArray> bytes = zidiReadSuiteFile(folder.filePath(name), maximumDocumentBytes, false);
        if (!bytes)
            continue;
        std::optional<ZidiLiveActivityTile> tile = ZidiLiveActivityTile::decode(*bytes);
        if (tile && tile->isFresh(now, maxAgeSeconds))
            tiles << std::move(*tile);
    }
    // Higher priority comes first, then the newer tile: priority 2 at 10:00, 5 at 09:00 and 2 at
    // 10:05 become 5, 2 (10:05), 2 (10:00). Full ties keep the order of the listing, which is
    // unsorted.
    std::stable_sort(tiles.begin(), tiles.end(), [](const ZidiLiveActivityTile &a, const ZidiLiveActivityTile &b) {
        if (a.priority() != b.priority())
            return a.priority() > b.priority();
        // Must stay a strict comparison; with >= two equal tiles would each come before the other,
        // which the sort does not allow.
        return a.timestamp() > b.timestamp();
    });
    return tiles;
}

bool ZidiSuiteTelemetryBus::isPIDAlive(qint32 pid)
{
    return ZidiLiveFreshness::isPIDAlive(pid);
}

// The caller owns the returned observer. The handler gets no data and has to read the statuses or
// tiles it needs.
std::unique_ptr<ZidiSuiteNotificationObserver>
ZidiSuiteTelemetryBus::observeTelemetryUpdates(std::function<void()> handler) const
{
    return ZidiSuiteNotifications::observe(telemetryUpdatedNotification(),
                                           [handler = std::move(handler)](const QString &) {
                                               // Calling an empty std::function throws, so an
                                               // observer set up without a handler must stop here.
                                               if (handler)
                                                   handler();
                                           });
}

// The notification carries a text, so an absent target is sent as "none"; observeFocusDockHover()
// turns that back into an empty value.
bool ZidiSuiteTelemetryBus::postFocusDockHoverTarget(const std::optional<QString> &target)
{
    return ZidiSuiteNotifications::post(focusDockHoverNotification(), target.value_or(QStringLiteral("none")));
}

std::unique_ptr<ZidiSuiteNotificationObserver>
ZidiSuiteTelemetryBus::observeFocusDockHover(std::function<void(const std::optional<QString> &)> handler) const
{
    return ZidiSuiteNotifications::observe(focusDockHoverNotification(),
                                           [handler = std::move(handler)](const QString &object) {
                                               if (!handler)
                                                   return;
                                               // Only these two exact names reach the handler as a
                                               // target; "none" and any other text arrive as no
                                               // target. A new dock target has to be added here as
                                               // well as in detectDockDropTarget().
                                               if (object == QLatin1String("mini") || object == QLatin1String("studio"))
                                                   handler(object);
                                               else
                                                   handler(std::nullopt);
                                           });
}

// The mini target is tested first, so it wins when the dragged frame hits both, even if the studio
// target overlaps more.
std::optional<QString> ZidiSuiteTelemetryBus::detectDockDropTarget(const QRectF &draggedFrame,
                                                                   const std::optional<QRectF> &miniTarget,
                                                                   const std::optional<QRectF> &studioTarget)
{
    if (hits(draggedFrame, miniTarget))
        return QStringLiteral("mini");
    if (hits(draggedFrame, studioTarget))
        return QStringLiteral("studio");
    return std::nullopt;
}
