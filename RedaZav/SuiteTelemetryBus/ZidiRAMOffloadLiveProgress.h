#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Progress of one memory-offload run of the memory app; travels inside
// ZidiRAMLiveStatus only.
struct ZidiRAMOffloadLiveProgress
{
    ZidiRAMOffloadLiveProgress() = default;
    // Every field in order; the limits of the fields' comments apply here
    // only, never to a record read from a file.
    ZidiRAMOffloadLiveProgress(
        QDateTime timestamp,
        bool isRunning,
        bool isCompletedSummary,
        qint64 stepIndex,
        qint64 totalSteps,
        double fractionCompleted,
        QString phaseTitleEN,
        QString phaseTitleTR,
        QString detailEN,
        QString detailTR,
        qint64 allocatedBytes,
        qint64 targetBytes,
        QStringList frozenAppNames,
        QString livePressure);

    QDateTime timestamp{}; // time of this report
    bool isRunning{};
    bool isCompletedSummary{}; // summarises a finished run
    qint64 stepIndex{}; // not limited by totalSteps
    qint64 totalSteps{}; // at least 1
    double fractionCompleted{}; // 0...1, NaN as 0
    QString phaseTitleEN{};
    QString phaseTitleTR{};
    QString detailEN{};
    QString detailTR{};
    qint64 allocatedBytes{};
    qint64 targetBytes{};
    QStringList frozenAppNames{};
    QString livePressure{};


    // The JSON object; nothing when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // Strict: every required key present, not null and of its type.
    static std::optional<ZidiRAMOffloadLiveProgress> fromJson(const QJsonObject &object);

    // Numbers compare numerically (NaN equals nothing), texts when
    // canonically equivalent.
    friend bool operator==(const ZidiRAMOffloadLiveProgress &a, const ZidiRAMOffloadLiveProgress &b);
};
