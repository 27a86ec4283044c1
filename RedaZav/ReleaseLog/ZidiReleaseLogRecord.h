#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// One release of one application, as a line of the release log
// ("release-log.jsonl" among the application's resources). Every field has a
// default, used when its key is missing or null. An immutable value, safe on
// any thread.
struct ZidiReleaseLogRecord
{
    QString timestamp;
    QString app;
    QString fromVersion = QStringLiteral("0.0.0");
    QString toVersion = QStringLiteral("1.0.0");
    qint64 fromBuild = 0;
    qint64 toBuild = 100;
    QString bumpKind = QStringLiteral("patch");
    QString section = QStringLiteral("Changed");
    QString summary;
    QStringList details;
    // Keyed by language code ("en", "pt-BR"), matched exactly.
    QMap<QString, QString> summaryI18n;
    QMap<QString, QStringList> detailsI18n;
    QString gitCommit;

    // Timestamp, app, toVersion and toBuild joined by "-".
    QString id() const;
    // The date part the history shows: the first ten characters.
    QString shortDate() const;

    // The summary in `language`: its own text, then (Portuguese of Portugal,
    // Traditional Chinese) the parent variant's, then English, then the plain
    // summary, taking the first that is not empty.
    QString localizedSummary(ZidiLanguage language) const;
    // The same over the detail lists (a list counts when it has an item).
    QStringList localizedDetails(ZidiLanguage language) const;

    // A key of the wrong JSON type (a number for a text, a fraction or a
    // value beyond 64 bits for a build, a list holding a non-text) fails the
    // whole record; unknown keys are ignored.
    static std::optional<ZidiReleaseLogRecord> fromJson(const QJsonObject &object);
    static std::optional<ZidiReleaseLogRecord> fromJsonLine(QByteArrayView line);
    // Every field under its key, none omitted.
    QJsonObject toJson() const;

    friend bool operator==(const ZidiReleaseLogRecord &, const ZidiReleaseLogRecord &) = default;
};
