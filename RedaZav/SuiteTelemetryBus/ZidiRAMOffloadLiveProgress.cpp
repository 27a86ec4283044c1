/*
 * Carries one progress report of a memory offload between its struct form and JSON. The
 * constructor brings the step total and the fraction into range, while fromJson fills the fields
 * directly and keeps whatever the document holds. ZidiRAMLiveStatus nests this record in its own
 * document and uses the operator== here when it compares two statuses.
 */
#include "ZidiRAMOffloadLiveProgress.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <algorithm>

// Only totalSteps and fractionCompleted are adjusted: a totalSteps of 0 or -3 becomes 1, which
// keeps a division by it defined, and a fraction of 1.4 becomes 1. A stepIndex of 7 with 5 steps
// is stored as it is.
ZidiRAMOffloadLiveProgress::ZidiRAMOffloadLiveProgress(
    QDateTime timestamp_,
    bool isRunning_,
    bool isCompletedSummary_,
    qint64 stepIndex_,
    qint64 totalSteps_,
    double fractionCompleted_,
    QString phaseTitleEN_,
    QString phaseTitleTR_,
    QString detailEN_,
    QString detailTR_,
    qint64 allocatedBytes_,
    qint64 targetBytes_,
    QStringList frozenAppNames_,
    QString livePressure_)
    : timestamp(std::move(timestamp_)),
      isRunning(isRunning_),
      isCompletedSummary(isCompletedSummary_),
      stepIndex(stepIndex_),
      totalSteps(std::max<qint64>(totalSteps_, 1)),
      fractionCompleted(zidiClampUnit(fractionCompleted_)),
      phaseTitleEN(std::move(phaseTitleEN_)),
      phaseTitleTR(std::move(phaseTitleTR_)),
      detailEN(std::move(detailEN_)),
      detailTR(std::move(detailTR_)),
      allocatedBytes(allocatedBytes_),
      targetBytes(targetBytes_),
      frozenAppNames(std::move(frozenAppNames_)),
      livePressure(std::move(livePressure_))
{
}

// The fraction is the one floating-point field, so it alone can make document() come back empty
// for not being finite; the constructor's clamp rules that out, but a value assigned later or read
// is not clamped again.
std::optional<QJsonObject> ZidiRAMOffloadLiveProgress::toJson() const
{
    ZidiSuiteDocumentWriter writer;
    writer.date(QStringLiteral("timestamp"), timestamp);
    writer.boolean(QStringLiteral("isRunning"), isRunning);
    writer.boolean(QStringLiteral("isCompletedSummary"), isCompletedSummary);
    writer.integer(QStringLiteral("stepIndex"), stepIndex);
    writer.integer(QStringLiteral("totalSteps"), totalSteps);
    writer.number(QStringLiteral("fractionCompleted"), fractionCompleted);
    writer.text(QStringLiteral("phaseTitleEN"), phaseTitleEN);
    writer.text(QStringLiteral("phaseTitleTR"), phaseTitleTR);
    writer.text(QStringLiteral("detailEN"), detailEN);
    writer.text(QStringLiteral("detailTR"), detailTR);
    writer.integer(QStringLiteral("allocatedBytes"), allocatedBytes);
    writer.integer(QStringLiteral("targetBytes"), targetBytes);
    writer.textList(QStringLiteral("frozenAppNames"), frozenAppNames);
    writer.text(QStringLiteral("livePressure"), livePressure);
    return writer.document();
}

// Starts from a default-made record, not from the long constructor, so a document with totalSteps
// 0 yields 0. Code that divides by totalSteps must allow for that.
std::optional<ZidiRAMOffloadLiveProgress> ZidiRAMOffloadLiveProgress::fromJson(const QJsonObject &object)
{
    ZidiSuiteDocumentReader reader(object);
    ZidiRAMOffloadLiveProgress record;
    record.timestamp = reader.date(QStringLiteral("timestamp"));
    record.isRunning = reader.boolean(QStringLiteral("isRunning"));
    record.isCompletedSummary = reader.boolean(QStringLiteral("isCompletedSummary"));
    record.stepIndex = reader.integer(QStringLiteral("stepIndex"));
    record.totalSteps = reader.integer(QStringLiteral("totalSteps"));
    record.fractionCompleted = reader.number(QStringLiteral("fractionCompleted"));
    record.phaseTitleEN = reader.text(QStringLiteral("phaseTitleEN"));
    record.phaseTitleTR = reader.text(QStringLiteral("phaseTitleTR"));
    record.detailEN = reader.text(QStringLiteral("detailEN"));
    record.detailTR = reader.text(QStringLiteral("detailTR"));
    record.allocatedBytes = reader.integer(QStringLiteral("allocatedBytes"));
    record.targetBytes = reader.integer(QStringLiteral("targetBytes"));
    record.frozenAppNames = reader.textList(QStringLiteral("frozenAppNames"));
    record.livePressure = reader.text(QStringLiteral("livePressure"));
    // One check covers all the reads above; a single bad key discards the whole report, so no
    // half-filled record gets out.
    if (!reader.ok())
        return std::nullopt;
    return record;
}

// Exact comparison, also for the fraction: 0.5 and 0.5000001 differ. Texts and the name list go
// through zidiCanonicallyEqual, so different Unicode encodings of the same accented letter do not
// count as a change.
bool operator==(const ZidiRAMOffloadLiveProgress &a, const ZidiRAMOffloadLiveProgress &b)
{
    return a.timestamp == b.timestamp
        && a.isRunning == b.isRunning
        && a.isCompletedSummary == b.isCompletedSummary
        && a.stepIndex == b.stepIndex
        && a.totalSteps == b.totalSteps
        && a.fractionCompleted == b.fractionCompleted
        && zidiCanonicallyEqual(a.phaseTitleEN, b.phaseTitleEN)
        && zidiCanonicallyEqual(a.phaseTitleTR, b.phaseTitleTR)
        && zidiCanonicallyEqual(a.detailEN, b.detailEN)
        && zidiCanonicallyEqual(a.detailTR, b.detailTR)
        && a.allocatedBytes == b.allocatedBytes
        && a.targetBytes == b.targetBytes
        && zidiCanonicallyEqual(a.frozenAppNames, b.frozenAppNames)
        && zidiCanonicallyEqual(a.livePressure, b.livePressure);
}
