#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/Logging/ZidiLogEntry.h"
#include "RedaZav/Palette/ZidiProductPalette.h"
#include "RedaZav/ReleaseLog/ZidiReleaseLogRecord.h"
#include "RedaZav/Versions/ZidiAppVersion.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;
class ZidiAppLogger;
class ZidiGlassButton;

// The suite's "Version & Logs" screen: three glass cards in a scrolling
// column: the running version (with the feedback button and the current
// log file's name), the release history from the application's bundled
// release log (else `fallbackReleases`), and the newest 120 entries of the
// runtime log with a level filter and Refresh, Copy (the newest 250 as
// text), Folder and Clear. Both lists are read again each time the view
// shows; nothing watches the log. With an `onClose` action the view is a
// sheet: it paints the palette's ground and a title row whose close button,
// like Escape, runs the action (the view never closes itself). Log and
// release texts are shown as plain text. GUI thread only; `logger` must
// outlive the view.
class ZidiVersionAndLogsView : public QWidget
{
    Q_OBJECT

public:
    ZidiVersionAndLogsView(const QString &appName, const ZidiAppVersion &version, ZidiAppLogger &logger,
                           ZidiProductPalette palette, ZidiLanguage language,
                           const QList<ZidiReleaseLogRecord> &fallbackReleases, std::function<void()> onClose,
                           QWidget *parent = nullptr);

    static constexpr int listedEntries = 120;
    static constexpr int copiedEntries = 250;

    // The clock time shown for a timestamp: up to 8 characters after the
    // first "T", or the first 8 characters when it has none.
    static QString timeColumnText(const QString &timestamp);

    ZidiLogLevel selectedMinLevel() const { return m_selectedMinLevel; }
    void setSelectedMinLevel(ZidiLogLevel level);
    const QList<ZidiLogEntry> &entries() const { return m_entries; }
    const QList<ZidiReleaseLogRecord> &releases() const { return m_releases; }
    bool copiedToast() const { return m_copiedToast; }

    // The actions of the logs card's buttons.
    void refresh();
    void copyLog();
    void revealFolder();
    void clearLog();
    // Reads both lists again (what showing the view does).
    void reloadAll();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *titleRow();
    QWidget *versionSummaryCard();
    QWidget *releaseHistoryCard();
    QWidget *runtimeLogsCard();
    QWidget *infoChip(const QString &title, const QString &value);
    QWidget *releaseRow(const ZidiReleaseLogRecord &record);
    QWidget *logRow(const ZidiLogEntry &entry);
    QWidget *headline(const QString &symbol, const QString &text, const QColor &color);
    void reloadEntries();
    void showEntries();
    void showReleases();
    QString text(const QString &en, const QString &tr) const;

    QString m_appName;
    ZidiAppVersion m_version;
    ZidiAppLogger &m_logger;
    ZidiProductPalette m_palette;
    ZidiLanguage m_language;
    QList<ZidiReleaseLogRecord> m_fallbackReleases;
    std::function<void()> m_onClose;

    ZidiLogLevel m_selectedMinLevel = ZidiLogLevel::Debug;
    QList<ZidiLogEntry> m_entries;
    QList<ZidiReleaseLogRecord> m_releases;
    bool m_copiedToast = false;

    QVBoxLayout *m_releaseList = nullptr;
    QVBoxLayout *m_entryList = nullptr;
    QList<ZidiGlassButton *> m_filterButtons;
    ZidiGlassButton *m_copyButton = nullptr;
};
