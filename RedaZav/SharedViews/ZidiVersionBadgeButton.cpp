/*
 * Turns a version badge into a button that opens the version and logs view in a dialog, with an
 * optional feedback button beside it. A click on BadgeButton runs presentSheet(), which raises the
 * dialog held in m_sheet or builds a new one from the values the constructor stored. The dialog
 * deletes itself on closing, and sheetPresentedChanged reports its opening and its destruction.
 */
#include "ZidiVersionBadgeButton.h"

#include "RedaZav/Feedback/ZidiFeedbackButton.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SharedViews/ZidiVersionAndLogsView.h"
#include "RedaZav/Versions/ZidiVersionBadge.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr QSize s_sheetMinimum(720, 560);

// The badge as a flat button: the badge draws, the button takes the click.
class BadgeButton : public QAbstractButton
{
public:
    BadgeButton(const ZidiAppVersion &version, bool showBuild)
        : m_face(new ZidiVersionBadge(version, showBuild, this))
    {
        // The badge covers the whole button, so without this it would receive the clicks itself.
        m_face->setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(m_face->text());
        resize(m_face->sizeHint());
    }

    QSize sizeHint() const override { return m_face->sizeHint(); }

protected:
    // QAbstractButton leaves this pure virtual; the body is empty because the child badge paints
    // itself.
    void paintEvent(QPaintEvent *) override {}
    // There is no layout inside the button, so the badge is fitted to it by hand.
    void resizeEvent(QResizeEvent *) override { m_face->setGeometry(rect()); }

private:
    ZidiVersionBadge *m_face;
};

} // namespace

// A null logger is replaced by the shared one for appName, so presentSheet() can dereference
// m_logger. A logger passed in must outlive this widget and an open sheet, whose view keeps a
// reference to it.
ZidiVersionBadgeButton::ZidiVersionBadgeButton(const QString &appName, const ZidiAppVersion &version,
                                               ZidiAppLogger *logger, ZidiProductPalette palette,
                                               ZidiLanguage language, bool showBuild, bool showFeedbackButton,
                                               QWidget *parent)
    : QWidget(parent)
    , m_appName(appName)
    , m_version(version)
    , m_logger(logger ? logger : &ZidiAppLogger::shared(appName))
    , m_palette(palette)
    , m_language(language)
    , m_badge(new BadgeButton(version, showBuild))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_badge->setToolTip(tooltipText(version, language));
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    connect(m_badge, &QAbstractButton::clicked, this, &ZidiVersionBadgeButton::presentSheet);
    if (showFeedbackButton) {
        row->addWidget(new ZidiFeedbackButton(appName, version, ZidiFeedbackKind::feature, language,
                                              ZidiFeedbackButtonStyle::compactIcon, std::nullopt),
                       0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ZidiVersionBadgeButton::tooltipText(const ZidiAppVersion &version, ZidiLanguage language)
{
    const QString detailed = version.detailedDisplay();
    return zidiText(QStringLiteral("Version ") + detailed + QStringLiteral(" — Click to view Release History & Logs"),
                    QStringLiteral("Sürüm ") + detailed + QStringLiteral(" — Sürüm Geçmişi ve Logları görmek için tıklayın"),
                    language);
}

void ZidiVersionBadgeButton::presentSheet()
{
    if (m_sheet) {
        m_sheet->raise();
        m_sheet->activateWindow();
        return;
    }
    auto *sheet = new QDialog(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(s_sheetMinimum);
    sheet->setWindowTitle(m_appName + QStringLiteral(" · ")
                          + zidiText(QStringLiteral("Version & Logs"), QStringLiteral("Sürüm & Loglar"), m_language));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The close action holds a guarded pointer that turns null with the dialog, so a late call
    // does nothing.
    QPointer<QDialog> guard(sheet);
    // The empty list means no fallback releases: without bundled records the history card shows
    // its notice.
    layout->addWidget(new ZidiVersionAndLogsView(m_appName, m_version, *m_logger, m_palette, m_language, {},
                                                 [guard] {
                                                     if (guard)
                                                         guard->close();
                                                 }));
    m_sheet = sheet;
    // WA_DeleteOnClose deletes through the event loop, so false is sent shortly after the dialog
    // closes. With this widget as context, the connection ends if the widget is destroyed first.
    connect(sheet, &QObject::destroyed, this, [this] { Q_EMIT sheetPresentedChanged(false); });
    sheet->resize(s_sheetMinimum);
    // open() returns without waiting for the dialog to close, so true is sent while the sheet is
    // up.
    sheet->open();
    Q_EMIT sheetPresentedChanged(true);
}
