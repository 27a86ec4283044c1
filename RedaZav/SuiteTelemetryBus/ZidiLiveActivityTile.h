#pragma once

#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// A small card with which one app of the suite says what it is doing now
// (a running dictation, a meeting being recorded, a long job). Each app owns
// at most one; the telemetry bus writes it as LiveTiles/<raw lower>.json and
// the suite's views read the fresh ones back. An immutable value; safe to
// pass between threads.
class ZidiLiveActivityTile
{
public:
    // Colour role of the tile; the raw value is the case name.
    enum class Tone : unsigned char { neutral, active, success, warning, danger };
    static QString rawValue(Tone tone);
    static std::optional<Tone> toneFromRawValue(QStringView raw);

    // `progress` is kept within 0...1 (NaN as 0); an absent `symbolName`
    // takes the app's symbol, an empty one stays empty.
    ZidiLiveActivityTile(ZidiSuiteApp app, QDateTime timestamp, qint32 senderPID, QString titleEN, QString titleTR,
                         QString primaryMetric, std::optional<QString> secondaryMetric,
                         std::optional<double> progress, std::optional<QString> symbolName, Tone tone,
                         qint64 priority);

    ZidiSuiteApp app() const { return m_app; }
    QDateTime timestamp() const { return m_timestamp; }
    qint32 senderPID() const { return m_senderPID; }
    QString titleEN() const { return m_titleEN; }
    QString titleTR() const { return m_titleTR; }
    QString primaryMetric() const { return m_primaryMetric; }
    std::optional<QString> secondaryMetric() const { return m_secondaryMetric; }
    std::optional<double> progress() const { return m_progress; }
    QString symbolName() const { return m_symbolName; }
    Tone tone() const { return m_tone; }
    qint64 priority() const { return m_priority; }
    // The app's raw value: one tile per app.
    QString id() const { return m_app.rawValue(); }

    bool isFresh(const QDateTime &now, double maxAgeSeconds) const;

    // Compact JSON; nothing when a number is not finite.
    std::optional<QByteArray> encode() const;
    // Strict; keeps the values of the file as they are (a progress of 2
    // stays 2), nothing when a required key is missing or mistyped.
    static std::optional<ZidiLiveActivityTile> decode(const QByteArray &json);

    // Dates exactly, numbers numerically (NaN equals nothing), texts when
    // canonically equivalent.
    friend bool operator==(const ZidiLiveActivityTile &a, const ZidiLiveActivityTile &b);

private:
    ZidiLiveActivityTile() = default;

    ZidiSuiteApp m_app = ZidiSuiteApp::vozoZodod;
    QDateTime m_timestamp;
    qint32 m_senderPID = 0;
    QString m_titleEN;
    QString m_titleTR;
    QString m_primaryMetric;
    std::optional<QString> m_secondaryMetric;
    std::optional<double> m_progress;
    QString m_symbolName;
    Tone m_tone = Tone::neutral;
    qint64 m_priority = 0;
};
