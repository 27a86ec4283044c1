#pragma once

#include "RedaZav/Versions/ZidiSemVer.h"

#include <QString>
#include <QVariant>

#include <optional>

// The application's marketing version and build number, and the texts every
// app of the suite shows them in. An immutable value, safe on any thread.
struct ZidiAppVersion
{
    QString shortVersion;
    QString buildNumber;

    // "v1.4.0"
    QString tag() const;
    // "v1.4.0 (27)"
    QString detailedDisplay() const;
    // The short version as MAJOR.MINOR.PATCH; absent when it has another form.
    std::optional<ZidiSemVer> semVer() const;

    // The running application's version, as configured at build time
    // (ZidiBuildInfo.h). A blank value falls back to the given text.
    static ZidiAppVersion current(const QString &fallbackVersion = QStringLiteral("1.0.0"),
                                  const QString &fallbackBuild = QStringLiteral("100"));

    // The rule behind current(), for values read from any information source:
    // a value that is missing, not text, or blank after trimming is replaced
    // by its fallback (used as passed). The two values are independent.
    static ZidiAppVersion resolve(const QVariant &shortVersion, const QVariant &buildNumber,
                                  const QString &fallbackVersion = QStringLiteral("1.0.0"),
                                  const QString &fallbackBuild = QStringLiteral("100"));

    friend bool operator==(const ZidiAppVersion &, const ZidiAppVersion &) = default;
};
