#pragma once

#include <QString>
#include <QStringList>

// Result of the offline meeting summary. Never stored.
struct OfflineMeetingSummary
{
    QString summaryMarkdown;
    QStringList actionItems;

    friend bool operator==(const OfflineMeetingSummary &, const OfflineMeetingSummary &) = default;
};
