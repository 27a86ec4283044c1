/*
 * Holds one snapshot of machine readings and converts it to and from JSON under matching keys.
 * Readings that a machine may lack are optionals, and they keep that state through encoding,
 * decoding and comparison instead of turning into 0. The headline temperature is chosen from them
 * on each call and is not stored. A new reading has to be added to the constructor, both
 * conversions and the comparison together, or it is lost on the way or ignored when comparing.
 */
#include "ZidiPulseLiveStatus.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <algorithm>

// No value is limited here: percentages, the score and the byte count are stored exactly as
// passed. Code that needs a range must apply it itself.
ZidiPulseLiveStatus::ZidiPulseLiveStatus(
    QDateTime timestamp_,
    qint32 senderPID_,
    double cpuTotalPercent_,
    double gpuTotalPercent_,
    double memoryUsedPercent_,
    qint64 swapUsedBytes_,
    std::optional<double> cpuTempCelsius_,
    std::optional<double> gpuTempCelsius_,
    std::optional<double> socTempCelsius_,
    std::optional<qint64> fanMaxRPM_,
    std::optional<double> systemWatts_,
    qint64 healthScore_,
    QString thermalState_,
    std::optional<qint64> nvmeHealthPercent_)
    : timestamp(std::move(timestamp_)),
      senderPID(senderPID_),
      cpuTotalPercent(cpuTotalPercent_),
      gpuTotalPercent(gpuTotalPercent_),
      memoryUsedPercent(memoryUsedPercent_),
      swapUsedBytes(swapUsedBytes_),
      cpuTempCelsius(std::move(cpuTempCelsius_)),
      gpuTempCelsius(std::move(gpuTempCelsius_)),
      socTempCelsius(std::move(socTempCelsius_)),
      fanMaxRPM(std::move(fanMaxRPM_)),
      systemWatts(std::move(systemWatts_)),
      healthScore(healthScore_),
      thermalState(std::move(thermalState_)),
      nvmeHealthPercent(std::move(nvmeHealthPercent_))
{
}

// Depends on the timestamp and the writer alone; missing readings do not make a status stale.
bool ZidiPulseLiveStatus::isFresh(const QDateTime &now, double maxAgeSeconds) const
{
    return ZidiLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

std::optional<QJsonObject> ZidiPulseLiveStatus::toJson() const
{
    ZidiSuiteDocumentWriter writer;
    writer.date(QStringLiteral("timestamp"), timestamp);
    writer.integer(QStringLiteral("senderPID"), senderPID);
    writer.number(QStringLiteral("cpuTotalPercent"), cpuTotalPercent);
    writer.number(QStringLiteral("gpuTotalPercent"), gpuTotalPercent);
    writer.number(QStringLiteral("memoryUsedPercent"), memoryUsedPercent);
    writer.integer(QStringLiteral("swapUsedBytes"), swapUsedBytes);
    // The optional calls accept an empty value without failing the document, unlike the plain
    // number and integer calls, which always have a value to write.
    writer.optionalNumber(QStringLiteral("cpuTempCelsius"), cpuTempCelsius);
    writer.optionalNumber(QStringLiteral("gpuTempCelsius"), gpuTempCelsius);
    writer.optionalNumber(QStringLiteral("socTempCelsius"), socTempCelsius);
    writer.optionalInteger(QStringLiteral("fanMaxRPM"), fanMaxRPM);
    writer.optionalNumber(QStringLiteral("systemWatts"), systemWatts);
    writer.integer(QStringLiteral("healthScore"), healthScore);
    writer.text(QStringLiteral("thermalState"), thermalState);
    writer.optionalInteger(QStringLiteral("nvmeHealthPercent"), nvmeHealthPercent);
    return writer.document();
}

std::optional<ZidiPulseLiveStatus> ZidiPulseLiveStatus::fromJson(const QJsonObject &object)
{
    ZidiSuiteDocumentReader reader(object);
    ZidiPulseLiveStatus record;
    // Keys are looked up by name, so their order in the file does not matter.
    record.timestamp = reader.date(QStringLiteral("timestamp"));
    record.senderPID = reader.int32(QStringLiteral("senderPID"));
    record.cpuTotalPercent = reader.number(QStringLiteral("cpuTotalPercent"));
    record.gpuTotalPercent = reader.number(QStringLiteral("gpuTotalPercent"));
    record.memoryUsedPercent = reader.number(QStringLiteral("memoryUsedPercent"));
    record.swapUsedBytes = reader.integer(QStringLiteral("swapUsedBytes"));
    // A missing reading leaves the field empty, so a reader of the record can tell "not measured"
    // from a measured 0.
    record.cpuTempCelsius = reader.optionalNumber(QStringLiteral("cpuTempCelsius"));
    record.gpuTempCelsius = reader.optionalNumber(QStringLiteral("gpuTempCelsius"));
    record.socTempCelsius = reader.optionalNumber(QStringLiteral("socTempCelsius"));
    record.fanMaxRPM = reader.optionalInteger(QStringLiteral("fanMaxRPM"));
    record.systemWatts = reader.optionalNumber(QStringLiteral("systemWatts"));
    record.healthScore = reader.integer(QStringLiteral("healthScore"));
    record.thermalState = reader.text(QStringLiteral("thermalState"));
    record.nvmeHealthPercent = reader.optionalInteger(QStringLiteral("nvmeHealthPercent"));
    // One check covers the required and the optional keys alike, and a failure in either discards
    // the whole status.
    if (!reader.ok())
        return std::nullopt;
    return record;
}

// Two empty optionals are equal, but an empty one differs from one that holds 0. Doubles are
// compared without a tolerance, so small changes in load or temperature make two snapshots
// unequal.
bool operator==(const ZidiPulseLiveStatus &a, const ZidiPulseLiveStatus &b)
{
    return a.timestamp == b.timestamp
        && a.senderPID == b.senderPID
        && a.cpuTotalPercent == b.cpuTotalPercent
        && a.gpuTotalPercent == b.gpuTotalPercent
        && a.memoryUsedPercent == b.memoryUsedPercent
        && a.swapUsedBytes == b.swapUsedBytes
        && a.cpuTempCelsius == b.cpuTempCelsius
        && a.gpuTempCelsius == b.gpuTempCelsius
        && a.socTempCelsius == b.socTempCelsius
        && a.fanMaxRPM == b.fanMaxRPM
        && a.systemWatts == b.systemWatts
        && a.healthScore == b.healthScore
        && zidiCanonicallyEqual(a.thermalState, b.thermalState)
        && a.nvmeHealthPercent == b.nvmeHealthPercent;
}

// Picks by fixed priority, CPU, then SoC, then GPU, not by the highest value. With no CPU reading,
// 61 for the SoC and 70 for the GPU, the result is 61. It is empty only when all three are.
std::optional<double> ZidiPulseLiveStatus::headlineTempCelsius() const
{
    // Tests whether a reading is present, not its value, so a CPU temperature of 0 is still
    // returned.
    if (cpuTempCelsius)
        return cpuTempCelsius;
    if (socTempCelsius)
        return socTempCelsius;
    return gpuTempCelsius;
}
