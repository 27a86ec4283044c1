#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Load, temperatures and power of the machine from the system monitor; an
// absent optional means no reading.
struct ZidiPulseLiveStatus
{
    ZidiPulseLiveStatus() = default;
    // Every field in order; the limits of the fields' comments apply here
    // only, never to a record read from a file.
    ZidiPulseLiveStatus(
        QDateTime timestamp,
        qint32 senderPID,
        double cpuTotalPercent,
        double gpuTotalPercent,
        double memoryUsedPercent,
        qint64 swapUsedBytes,
        std::optional<double> cpuTempCelsius,
        std::optional<double> gpuTempCelsius,
        std::optional<double> socTempCelsius,
        std::optional<qint64> fanMaxRPM,
        std::optional<double> systemWatts,
        qint64 healthScore,
        QString thermalState,
        std::optional<qint64> nvmeHealthPercent);

    QDateTime timestamp{}; // snapshot time
    qint32 senderPID{}; // process id of the publisher
    double cpuTotalPercent{};
    double gpuTotalPercent{};
    double memoryUsedPercent{};
    qint64 swapUsedBytes{};
    std::optional<double> cpuTempCelsius{};
    std::optional<double> gpuTempCelsius{};
    std::optional<double> socTempCelsius{};
    std::optional<qint64> fanMaxRPM{};
    std::optional<double> systemWatts{};
    qint64 healthScore{};
    QString thermalState{};
    std::optional<qint64> nvmeHealthPercent{};

    // CPU, else SoC, else GPU temperature.
    std::optional<double> headlineTempCelsius() const;

    bool isFresh(const QDateTime &now, double maxAgeSeconds) const;

    // The JSON object; nothing when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // Strict: every required key present, not null and of its type.
    static std::optional<ZidiPulseLiveStatus> fromJson(const QJsonObject &object);

    // Numbers compare numerically (NaN equals nothing), texts when
    // canonically equivalent.
    friend bool operator==(const ZidiPulseLiveStatus &a, const ZidiPulseLiveStatus &b);
};
