/*
 * Turns the text of kernel files and the state of mounted volumes into two plain snapshots. The
 * memory snapshot parses meminfo into a table of bytes, takes its totals from there, asks the swap
 * helpers about encryption only when swap exists, and grades pressure last. The disk snapshot
 * walks the pool folders in order and measures the volume found under each image's name. The
 * helpers report failure as an empty, zero or false value, so a missing file leaves a field at its
 * default instead of ending the call.
 */
#include "ZidiMemoryProbe.h"

#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteDocument.h"
#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace {

// Kernel files are small; anything larger is not what we expect.
constexpr qint64 kMaximumKernelFileBytes = 1 << 20;
constexpr qint64 kMaximumConfigBytes = 256 * 1024;
// Pressure above this share of the last ten seconds counts.
constexpr double kPressureThreshold = 10.0;

// A file that cannot be opened gives the same empty array as an empty one, so callers see both as
// holding no figures. A longer file is cut at the limit, not refused.
QByteArray readKernelFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kMaximumKernelFileBytes);
}

// "Key:   1234 kB" lines in bytes; a figure that is garbled or does not fit
// in 64 bits once multiplied is left out.
QHash<QByteArray, qint64> meminfo(const QByteArray &text)
{
    QHash<QByteArray, qint64> values;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon (-1) and lines whose key would be empty (0).
        if (colon <= 0)
            continue;
        // Collapsing the padding puts the number at index 0 and the unit at index 1: "MemTotal:
        // 16384 kB" gives "16384" and "kB", stored as 16777216 bytes.
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const qint64 number = parts.value(0).toLongLong(&ok);
        if (!ok || number < 0)
            continue;
        // Lines without a unit are plain counts, such as HugePages_Total, and keep their value.
        qint64 scale = 1;
        if (parts.size() > 1 && parts.at(1) == "kB")
            scale = 1024;
        qint64 bytes = 0;
        if (__builtin_mul_overflow(number, scale, &bytes))
            continue;
        values.insert(line.left(colon).trimmed(), bytes);
    }
    return values;
}

// /proc/swaps writes blanks in names as octal escapes ("\040").
QString unescapeSwapName(const QByteArray &field)
{
    QByteArray name;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // In "/swap\040file" the backslash at index 5 is followed by "040", octal for 32, a blank.
        // Adding 3 here and 1 in the loop header then resumes at the "f". A backslash without
        // three octal digits behind it is copied unchanged.
        const QByteArray digits = field.mid(i + 1, 3);
        const bool octal = digits.size() == 3
            && std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '7'; });
        if (field[i] == '\\' && octal) {
            name += char(digits.toInt(nullptr, 8));
            i += 3;
            continue;
        }
        name += field[i];
    }
    // Decoded only once all bytes are restored, because an escape stands for a single byte and a
    // character may need several.
    return QFile::decodeName(name);
}

// The block device a swap area lies on: the device itself for a partition,
// the one holding the file for a swap file.
std::optional<dev_t> swapDevice(const QString &name, const QByteArray &type)
{
    struct stat info{};
    if (::stat(QFile::encodeName(name).constData(), &info) != 0)
        return std::nullopt;
    // A partition entry that is not a device node yields nothing, which the caller counts as
    // unencrypted.
    if (type == "partition")
        return S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode) ? std::optional(info.st_rdev) : std::nullopt;
    return info.st_dev;
}

// The kernel gives a device-mapper device a uuid file, and cryptsetup starts its uuid with
// "CRYPT-". Device 253:1 is looked up at /sys/dev/block/253:1/dm/uuid under the default root.
// Other devices have no such file, so the empty read answers false.
bool isDmCrypt(const QString &sysRoot, dev_t device)
{
    const QString uuid = sysRoot + QStringLiteral("/dev/block/%1:%2/dm/uuid").arg(major(device)).arg(minor(device));
    return readKernelFile(uuid).startsWith("CRYPT-");
}

bool allSwapEncrypted(const ZidiMemoryProbe::Roots &roots)
{
    const QList<QByteArray> lines = readKernelFile(roots.proc + QStringLiteral("/swaps")).split('\n');
    // Without this count, an unreadable file or one with only its header would pass the loop and
    // be reported as encrypted.
    int areas = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line is the header
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        // Also drops the empty piece that split leaves after the final newline.
        if (fields.size() < 2 || fields.at(0).isEmpty())
            continue;
        ++areas;
        const std::optional<dev_t> device = swapDevice(unescapeSwapName(fields.at(0)), fields.at(1));
        // One area that is unencrypted or cannot be identified settles the answer for all.
        if (!device || !isDmCrypt(roots.sys, *device))
            return false;
    }
    return areas > 0;
}

// The avg10 figure of the "some" or "full" line of a PSI file.
double pressureAverage(const QByteArray &text, const QByteArray &kind)
{
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.value(0) != kind)
            continue;
        for (const QByteArray &field : fields) {
            if (field.startsWith("avg10=")) {
                bool ok = false;
                // 6 is the length of "avg10=".
                const double value = field.mid(6).toDouble(&ok);
                return ok ? value : 0.0;
            }
        }
    }
    return 0.0;
}

QString cacheHome()
{
    const QString value = qEnvironmentVariable("XDG_CACHE_HOME").trimmed();
    // A relative path is treated like an unset variable, as the XDG base directory rules ask.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QStringLiteral("/.cache");
}

// Each failure on the way, from a missing file to a blank value, gives nothing, and the caller
// then scans the default folder alone. The folder is not checked for existence here; one that does
// not exist simply lists no entries.
std::optional<QString> customPoolDirectory()
{
    const std::optional<QByteArray> bytes = zidiReadSuiteFile(
        ZidiPaths::applicationSupportDirectory() + QStringLiteral("/ZidiRAM/config.json"), kMaximumConfigBytes, false);
    if (!bytes)
        return std::nullopt;
    const std::optional<QJsonObject> object = ZidiSuiteDocumentReader::parseObject(*bytes);
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(QStringLiteral("customPoolDirectory"));
    const QString folder = value.toString().trimmed();
    if (!value.isString() || folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace

ZidiMemoryProbe::KernelMemory ZidiMemoryProbe::readKernelMemoryAndSwap() const
{
    KernelMemory memory;
    const QHash<QByteArray, qint64> values = meminfo(readKernelFile(m_roots.proc + QStringLiteral("/meminfo")));
    memory.physicalTotal = values.value("MemTotal");
    // Without MemAvailable the used figure stays 0; subtracting a default of 0 would report all
    // memory as used. The total is never negative, since meminfo drops negative numbers, so the
    // clamp's bounds are in order.
    if (values.contains("MemAvailable"))
        memory.physicalUsed = std::clamp<qint64>(memory.physicalTotal - values.value("MemAvailable"), 0,
                                                 memory.physicalTotal);
    memory.compressed = values.value("Zswap");
    // Both keys are needed, because a missing SwapFree read as 0 would make the swap look full.
    if (values.contains("SwapTotal") && values.contains("SwapFree")) {
        memory.swapTotal = values.value("SwapTotal");
        memory.swapUsed = std::max<qint64>(memory.swapTotal - values.value("SwapFree"), 0);
        memory.swapEncrypted = memory.swapTotal > 0 && allSwapEncrypted(m_roots);
    }
    const QByteArray pressure = readKernelFile(m_roots.proc + QStringLiteral("/pressure/memory"));
    // "full" is tested first: time in which all tasks stall also counts as "some", so the reverse
    // order would report critical pressure as a warning.
    if (pressureAverage(pressure, "full") >= kPressureThreshold)
        memory.pressureLevel = QStringLiteral("critical");
    else if (pressureAverage(pressure, "some") >= kPressureThreshold)
        memory.pressureLevel = QStringLiteral("warning");
    return memory;
}

ZidiMemoryProbe::SparseDisks ZidiMemoryProbe::detectMountedZidiRAMSparseDisks() const
{
    // Order matters here, since the first folder to hold a name decides it.
    QStringList folders{cacheHome() + QStringLiteral("/ZidiRAM/Pools")};
    if (const std::optional<QString> custom = customPoolDirectory())
        folders << *custom;

    SparseDisks disks;
    QSet<QString> seen;
    for (const QString &folder : std::as_const(folders)) {
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                                                 QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString fileName = entry.fileName();
            // Splitting at the last dot keeps earlier ones in the name: "a.b.sparsebundle" is
            // looked up as "a.b". A name that starts with its only dot is skipped.
            const qsizetype dot = fileName.lastIndexOf(u'.');
            if (dot <= 0 || fileName.mid(dot + 1).compare(QLatin1String("sparsebundle"), Qt::CaseInsensitive) != 0)
                continue;
            const QString name = fileName.left(dot);
            // The first folder wins a name, mounted or not.
            if (seen.contains(name))
                continue;
            seen.insert(name);
            const QString mountPoint = m_roots.volumes + u'/' + name;
            if (!QFileInfo::exists(mountPoint))
                continue;
            struct statvfs volume{};
            if (::statvfs(QFile::encodeName(mountPoint).constData(), &volume) != 0)
                continue;
            qint64 total = 0;
            qint64 available = 0;
            // Sizes are counted in f_frsize units. With 1000 blocks of 4096 bytes and 400
            // available, the total is 4096000 and the used part 2457600. Because f_bavail leaves
            // out blocks reserved for root, those count as used.
            if (__builtin_mul_overflow(qint64(volume.f_blocks), qint64(volume.f_frsize), &total)
                || __builtin_mul_overflow(qint64(volume.f_bavail), qint64(volume.f_frsize), &available))
                continue;
            if (total < 1)
                continue;
            // Reached only after every check has passed, so the count, both sums and the names
            // describe the same volumes.
            ++disks.count;
            disks.totalCapacityBytes = zidiSaturatingSum({disks.totalCapacityBytes, total});
            disks.usedBytes = zidiSaturatingSum({disks.usedBytes, std::max<qint64>(total - available, 0)});
            disks.names << name;
        }
    }
    return disks;
}
