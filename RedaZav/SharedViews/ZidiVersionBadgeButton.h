#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/Palette/ZidiProductPalette.h"
#include "RedaZav/Versions/ZidiAppVersion.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QDialog;
class ZidiAppLogger;

// A window header's version control: the version badge (with the build
// when `showBuild`), optionally followed by the compact feedback button.
// Clicking the badge opens the "Version & Logs" screen in a window-modal
// dialog of at least 720 x 560, built anew each time it opens (fresh lists,
// the filter back at All). The badge's tooltip always names the build.
// Without a logger, the shared logger registered for `appName` is shown.
// GUI thread only; a given logger must outlive the widget.
class ZidiVersionBadgeButton : public QWidget
{
    Q_OBJECT

public:
    ZidiVersionBadgeButton(const QString &appName, const ZidiAppVersion &version, ZidiAppLogger *logger,
                           ZidiProductPalette palette, ZidiLanguage language, bool showBuild, bool showFeedbackButton,
                           QWidget *parent = nullptr);

    QAbstractButton *badgeButton() const { return m_badge; }
    ZidiAppLogger &logger() const { return *m_logger; }
    // The open sheet, or null.
    QDialog *sheet() const { return m_sheet; }
    bool isSheetPresented() const { return !m_sheet.isNull(); }

    static QString tooltipText(const ZidiAppVersion &version, ZidiLanguage language);

public Q_SLOTS:
    void presentSheet();

Q_SIGNALS:
    void sheetPresentedChanged(bool presented);

private:
    QString m_appName;
    ZidiAppVersion m_version;
    ZidiAppLogger *m_logger;
    ZidiProductPalette m_palette;
    ZidiLanguage m_language;
    QAbstractButton *m_badge;
    QPointer<QDialog> m_sheet;
};
