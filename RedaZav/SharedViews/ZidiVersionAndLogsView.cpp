/*
 * Builds a scrolling column of glass cards once, then refills two lists inside it on demand. The
 * constructor leaves the layouts m_releaseList and m_entryList empty; showEvent fills them through
 * reloadAll. Data goes one way: the release reader or the logger fills m_releases or m_entries,
 * then showReleases or showEntries deletes the old rows and builds new ones from that list.
 * m_selectedMinLevel is shared by the filter buttons, the listed entries and the copied text.
 * Whether m_onClose holds an action decides between a sheet with its own ground and title row, and
 * a translucent panel without them.
 */
#include "ZidiVersionAndLogsView.h"

#include "RedaZav/Feedback/ZidiFeedbackButton.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/ReleaseLog/ZidiReleaseLogReader.h"
#include "RedaZav/SharedViews/ZidiBrandMark.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassCard.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/Versions/ZidiVersionBadge.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using ZidiFont::TextStyle;

// A widget that paints a rounded surface behind its layout.
class Surface : public QWidget
{
public:
    Surface(QColor color, qreal radius) : m_color(color), m_radius(radius) {}

protected:
    // Qt paints children after their parent, so the fill ends up behind the laid-out labels.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        ZidiGlassShape::fill(painter, QRectF(rect()), m_radius, m_color);
    }

private:
    QColor m_color;
    qreal m_radius;
};

// One line that ends in "…" when it does not fit, so a narrow window shortens
// a title instead of cutting it off.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // QLabel's own minimum for a single line is the whole text, which would keep the layout from
    // squeezing the label. Only the minimum is lowered; sizeHint() stays that of the full text, so
    // a title is shortened just when room runs out.
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("Mmm…")), QLabel::minimumSizeHint().height()};
    }

protected:
    // Elides against the current width at each paint, so no resize handling is needed and text()
    // keeps the full title. The pen takes the palette's WindowText, the role that headline() sets.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// The switch has no default, so a compiler with switch warnings can point here when a level is
// added. The return after it gives a value outside the four listed the same muted colour as Debug.
QColor levelColor(ZidiLogLevel level)
{
    switch (level) {
    case ZidiLogLevel::Debug:
        return zidiQColor(ZidiGlassTokens::textMuted);
    case ZidiLogLevel::Info:
        return zidiQColor(ZidiGlassTokens::success);
    case ZidiLogLevel::Warn:
        return zidiQColor(ZidiGlassTokens::warning);
    case ZidiLogLevel::Error:
        return zidiQColor(ZidiGlassTokens::danger);
    }
    return zidiQColor(ZidiGlassTokens::textMuted);
}

// Long runs without a space (paths, tokens, base64) get break chances, or
// one line of a 10 kB message would make the window as wide.
QString breakable(const QString &text)
{
    // The counter holds the characters since the last space or inserted break. A path of 100
    // characters gets a break after its 48th and 96th and keeps 4 at the end; reserve() allows for
    // that with 100 + 100 / 48 = 102.
    constexpr int run = 48;
    QString result;
    result.reserve(text.size() + text.size() / run);
    int sinceSpace = 0;
    for (const QChar c : text) {
        result.append(c);
        sinceSpace = c.isSpace() ? 0 : sinceSpace + 1;
        if (sinceSpace >= run) {
            // A zero-width space is invisible but lets a word-wrapping label break the line here.
            // It becomes part of the returned text, so use the result for display only; copyLog()
            // takes its text from the logger instead.
            result.append(QChar(0x200B));
            sinceSpace = 0;
        }
    }
    return result;
}

// Deletes the rows at once, not with deleteLater(), so it must not run from a signal sent by a
// widget in that layout; the buttons that cause a reload sit in the card header, outside both
// lists. takeAt() hands over the item, which does not own its widget, so the two are deleted
// separately. A nested layout would go without its widgets, so put plain widgets into the lists.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        delete item;
    }
}

} // namespace

// The card builders set m_releaseList, m_entryList, m_filterButtons and m_copyButton, which other
// methods use without a null check. All three cards must therefore be built here, and each just
// once: a second runtimeLogsCard() would append four more filter buttons.
ZidiVersionAndLogsView::ZidiVersionAndLogsView(const QString &appName, const ZidiAppVersion &version,
                                               ZidiAppLogger &logger, ZidiProductPalette palette,
                                               ZidiLanguage language,
                                               const QList<ZidiReleaseLogRecord> &fallbackReleases,
                                               std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_appName(appName)
    , m_version(version)
    , m_logger(logger)
    , m_palette(palette)
    , m_language(language)
    , m_fallbackReleases(fallbackReleases)
    , m_onClose(std::move(onClose))
{
    // Tests m_onClose because the parameter was moved from in the initializer list. Without a
    // close action paintEvent() draws no ground, so the background has to be translucent for what
    // lies behind to show.
    setAttribute(Qt::WA_TranslucentBackground, !m_onClose);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The content follows the viewport's width, and with no horizontal bar its labels have to wrap
    // to fit. Texts that may hold long unbroken runs therefore pass through breakable() first.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A thin glass scroll bar; the platform's would draw a light trough over the ground.
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 46); border-radius: 4px; min-height: 28px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    outer->addWidget(scroll);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(16);
    if (m_onClose)
        column->addWidget(titleRow());
    column->addWidget(versionSummaryCard());
    column->addWidget(releaseHistoryCard());
    column->addWidget(runtimeLogsCard());
    column->addStretch();
    // Set last because Qt wants the content's layout in place before setWidget(), which also takes
    // ownership of the parentless content.
    scroll->setWidget(content);

    if (m_onClose) {
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        // Limits the shortcut to times when the keyboard focus is in this view or one of its
        // descendants, so Escape keeps its meaning elsewhere in the window.
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, [this] { m_onClose(); });
    }
}

// Chooses by m_language, which is set only in the constructor, so captions picked while the cards
// are built match those picked by later reloads.
QString ZidiVersionAndLogsView::text(const QString &en, const QString &tr) const
{
    return zidiText(en, tr, m_language);
}

QString ZidiVersionAndLogsView::timeColumnText(const QString &timestamp)
{
    // With the "T" at index 10 and "06:07:08.900Z" behind it, mid(11, 8) gives "06:07:08" and
    // drops the fraction and zone. mid() and left() return fewer characters when the text is
    // short, so an empty timestamp gives an empty cell.
    const qsizetype t = timestamp.indexOf(u'T');
    return t >= 0 ? timestamp.mid(t + 1, 8) : timestamp.left(8);
}

// The returned row has no parent until the caller's layout adopts it. The icon is rendered at the
// view's device pixel ratio to stay sharp, and the tool tip holds the full value for when
// ElidedLabel shortens it.
QWidget *ZidiVersionAndLogsView::headline(const QString &symbol, const QString &value, const QColor &color)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel;
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(ZidiSymbolIcon::pixmap(symbol, 14, color, devicePixelRatioF()));
    layout->addWidget(icon);
    auto *title = new ElidedLabel(value);
    title->setTextFormat(Qt::PlainText);
    title->setFont(ZidiFont::style(TextStyle::headline));
    QPalette colors = title->palette();
    colors.setColor(QPalette::WindowText, color);
    title->setPalette(colors);
    layout->addWidget(title, 1);
    row->setToolTip(value);
    return row;
}

// Call only when m_onClose is set, as the constructor does: the close button invokes it unchecked,
// and calling an empty std::function throws.
QWidget *ZidiVersionAndLogsView::titleRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // A name that resolves to no identity falls back to the current application's mark.
    const std::optional<ZidiAppIdentity> app = ZidiAppIdentity::resolve(m_appName);
    layout->addWidget(new ZidiBrandMark(24, app ? ZidiBrandMarkStyle::app(*app) : ZidiBrandMarkStyle::currentApp()));
    layout->addWidget(zidiTextLabel(m_appName + QStringLiteral(" · ") + text(QStringLiteral("Version & Logs"), QStringLiteral("Sürüm & Loglar")),
                                    ZidiFont::system(16, QFont::Bold), Qt::white),
                      1);
    auto *close = new QToolButton;
    close->setAutoRaise(true);
    close->setIcon(ZidiSymbolIcon::icon(u"xmark.circle.fill", zidiQColor(ZidiGlassTokens::textSecondary)));
    close->setIconSize(QSize(18, 18));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    close->setAccessibleName(text(QStringLiteral("Close"), QStringLiteral("Kapat")));
    connect(close, &QToolButton::clicked, this, [this] { m_onClose(); });
    layout->addWidget(close);
    return row;
}

QWidget *ZidiVersionAndLogsView::infoChip(const QString &title, const QString &value)
{
    auto *chip = new Surface(zidiQColor(ZidiGlassTokens::surface2), 6);
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);
    layout->addWidget(zidiTextLabel(title + u':', ZidiFont::style(TextStyle::caption2), zidiQColor(ZidiGlassTokens::textMuted)));
    layout->addWidget(zidiTextLabel(value, ZidiFont::monospacedStyle(TextStyle::caption2, QFont::Bold),
                                    zidiQColor(ZidiGlassTokens::textPrimary)));
    // Fixed both ways, so the chip keeps its hinted size and the stretch after the chips takes the
    // spare width.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

// The texts here, including the log file's name, are read once while the card is built;
// reloadAll() refills only the two lists.
QWidget *ZidiVersionAndLogsView::versionSummaryCard()
{
    auto *card = new ZidiGlassCard(16, 14);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(headline(QStringLiteral("tag.fill"), text(QStringLiteral("Version & Release Info"), QStringLiteral("Sürüm Bilgileri")),
                               zidiQColor(m_palette.accentColor())),
                      1);
    header->addWidget(new ZidiVersionBadge(m_version, true));
    column->addLayout(header);

    QLabel *description = zidiTextLabel(text(QStringLiteral("Application version details, full release changelog from initial release to latest, and runtime logs."),
                                             QStringLiteral("Uygulama sürüm bilgileri, ilk sürümden son sürüme kadar tüm değişiklik geçmişi ve çalışma logları.")),
                                        ZidiFont::style(TextStyle::caption), zidiQColor(ZidiGlassTokens::textSecondary));
    description->setWordWrap(true);
    column->addWidget(description);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(12);
    chips->addWidget(infoChip(text(QStringLiteral("Version"), QStringLiteral("Sürüm")), m_version.tag()));
    chips->addWidget(infoChip(QStringLiteral("Build"), u'#' + m_version.buildNumber));
    chips->addStretch();
    chips->addWidget(new ZidiFeedbackButton(m_appName, m_version, ZidiFeedbackKind::feature, m_language,
                                            ZidiFeedbackButtonStyle::labeledPill, std::nullopt));
    // Only the last path component goes into the label, to keep the row short; the tool tip has
    // the whole path.
    const QString fileName = QFileInfo(m_logger.currentLogFilePath()).fileName();
    QLabel *file = zidiTextLabel(fileName, ZidiFont::monospacedStyle(TextStyle::caption2, QFont::Normal),
                                 zidiQColor(ZidiGlassTokens::textMuted));
    file->setToolTip(m_logger.currentLogFilePath());
    chips->addWidget(file);
    column->addLayout(chips);
    return card;
}

QWidget *ZidiVersionAndLogsView::releaseHistoryCard()
{
    auto *card = new ZidiGlassCard(16, 14);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(12);
    column->addWidget(headline(QStringLiteral("clock.arrow.circlepath"),
                               text(QStringLiteral("Release History (CHANGELOG)"), QStringLiteral("Sürüm Geçmişi (Değişiklik Logu)")),
                               zidiQColor(ZidiGlassTokens::textPrimary)));
    // The rows get a layout of their own, so clearLayout() can empty the list without touching the
    // headline above it.
    m_releaseList = new QVBoxLayout;
    m_releaseList->setSpacing(12);
    column->addLayout(m_releaseList);
    return card;
}

QWidget *ZidiVersionAndLogsView::releaseRow(const ZidiReleaseLogRecord &record)
{
    auto *row = new Surface(zidiQColor(ZidiGlassTokens::surface1), 10);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(zidiTextLabel(u'v' + record.toVersion, ZidiFont::monospacedStyle(TextStyle::subheadline, QFont::Bold),
                                    zidiQColor(m_palette.accentColor())));
    // A record with toBuild 57, bumpKind "minor" and section "fixes" reads "Build 57 ·
    // minor/fixes".
    header->addWidget(zidiTextLabel(QStringLiteral("Build ") + QString::number(record.toBuild) + QStringLiteral(" · ")
                                        + record.bumpKind + u'/' + record.section,
                                    ZidiFont::monospacedStyle(TextStyle::caption2, QFont::Normal),
                                    zidiQColor(ZidiGlassTokens::textSecondary)));
    header->addStretch();
    header->addWidget(zidiTextLabel(record.shortDate(), ZidiFont::monospacedStyle(TextStyle::caption2, QFont::Normal),
                                    zidiQColor(ZidiGlassTokens::textMuted)));
    column->addLayout(header);
    const QString summary = record.localizedSummary(m_language);
    // An empty summary gets no label, since even an empty one would add the column's spacing.
    if (!summary.isEmpty()) {
        QLabel *line = zidiTextLabel(breakable(summary), ZidiFont::style(TextStyle::caption, QFont::Medium),
                                     zidiQColor(ZidiGlassTokens::textPrimary));
        line->setWordWrap(true);
        column->addWidget(line);
    }
    for (const QString &detail : record.localizedDetails(m_language)) {
        QLabel *line = zidiTextLabel(QStringLiteral("• ") + breakable(detail), ZidiFont::style(TextStyle::caption2),
                                     zidiQColor(ZidiGlassTokens::textSecondary));
        line->setWordWrap(true);
        column->addWidget(line);
    }
    return row;
}

QWidget *ZidiVersionAndLogsView::runtimeLogsCard()
{
    auto *card = new ZidiGlassCard(16, 14);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    // The stretch gives the headline the spare width, and because its title can elide, it is also
    // the part that shrinks when the buttons need the room.
    header->addWidget(headline(QStringLiteral("doc.text.magnifyingglass"),
                               text(QStringLiteral("Rotating Runtime Logs"), QStringLiteral("Uygulama Çalışma Logları")),
                               zidiQColor(ZidiGlassTokens::textPrimary)),
                      1);

    // The level filter: four segments, 230 pixels in all.
    auto *filter = new QWidget;
    // Less three gaps of 2 pixels, this leaves (230 - 6) / 4 = 56 pixels per segment on average,
    // whatever the language of the captions.
    filter->setFixedWidth(230);
    auto *segments = new QHBoxLayout(filter);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(2);
    // The order must match the list in setSelectedMinLevel(), which pairs buttons with levels by
    // index. "All" is simply a minimum level of Debug; there is no separate unfiltered state.
    const QList<std::pair<QString, ZidiLogLevel>> levels{
        {text(QStringLiteral("All"), QStringLiteral("Tümü")), ZidiLogLevel::Debug},
        {QStringLiteral("INFO+"), ZidiLogLevel::Info},
        {QStringLiteral("WARN+"), ZidiLogLevel::Warn},
        {QStringLiteral("ERROR"), ZidiLogLevel::Error},
    };
    for (const auto &[caption, level] : levels) {
        auto *segment = new ZidiGlassButton(caption);
        segment->setFont(ZidiFont::style(TextStyle::caption, QFont::Medium));
        segment->setActive(level == m_selectedMinLevel);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // An explicit minimum replaces the button's own minimum hint, so a long caption cannot
        // demand more than its share of the fixed width.
        segment->setMinimumWidth(20);
        // The init-capture copies the level: C++ before C++20 cannot capture a structured binding
        // by name, and the list it refers to is gone by the time of a click.
        connect(segment, &QAbstractButton::clicked, this, [this, level = level] { setSelectedMinLevel(level); });
        segments->addWidget(segment);
        m_filterButtons.append(segment);
    }
    header->addWidget(filter);

    auto *refreshButton = new ZidiGlassButton;
    refreshButton->setSymbol(QStringLiteral("arrow.clockwise"));
    refreshButton->setToolTip(text(QStringLiteral("Refresh logs"), QStringLiteral("Logları yenile")));
    // The button has no caption, so its tool tip doubles as the name for assistive technology.
    refreshButton->setAccessibleName(refreshButton->toolTip());
    refreshButton->setFont(ZidiFont::style(TextStyle::caption));
    refreshButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(refreshButton, &QAbstractButton::clicked, this, &ZidiVersionAndLogsView::refresh);
    header->addWidget(refreshButton);

    // Captures the local header by reference, so call it only within this method; the connection
    // itself keeps just the view and the member pointer. Only the Copy button's pointer is stored,
    // because copyLog() changes that caption later.
    const auto action = [&](const QString &caption, const QString &symbol, void (ZidiVersionAndLogsView::*slot)()) {
        auto *button = new ZidiGlassButton(caption);
        button->setSymbol(symbol);
        button->setFont(ZidiFont::style(TextStyle::caption));
        connect(button, &QAbstractButton::clicked, this, slot);
        header->addWidget(button);
        return button;
    };
    m_copyButton = action(text(QStringLiteral("Copy"), QStringLiteral("Kopyala")), QStringLiteral("doc.on.doc"),
                          &ZidiVersionAndLogsView::copyLog);
    action(text(QStringLiteral("Folder"), QStringLiteral("Klasör")), QStringLiteral("folder"),
           &ZidiVersionAndLogsView::revealFolder);
    action(text(QStringLiteral("Clear"), QStringLiteral("Temizle")), QStringLiteral("trash"),
           &ZidiVersionAndLogsView::clearLog);
    column->addLayout(header);

    m_entryList = new QVBoxLayout;
    m_entryList->setSpacing(4);
    column->addLayout(m_entryList);
    return card;
}

// Each row has its own layout, so fixed widths make the columns line up from row to row: 66 + 42 +
// 82 pixels, three gaps of 8 and two margins of 6 take 226, and the message gets the rest.
QWidget *ZidiVersionAndLogsView::logRow(const ZidiLogEntry &entry)
{
    // Scales the token's own alpha instead of replacing it: an alpha of 0.5 would become 0.325.
    // Log rows thus look fainter than release rows, which use the same token unscaled.
    auto *row = new Surface([] {
        QColor color = zidiQColor(ZidiGlassTokens::surface1);
        color.setAlphaF(color.alphaF() * 0.65f);
        return color;
    }(), 6);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(8);
    const auto column = [&](QLabel *cell, int width) {
        cell->setFixedWidth(width);
        // Top alignment keeps the short cells beside the first line of a message that wraps.
        cell->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        layout->addWidget(cell, 0, Qt::AlignTop);
    };
    column(zidiTextLabel(timeColumnText(entry.timestamp), ZidiFont::monospaced(10), zidiQColor(ZidiGlassTokens::textMuted)), 66);
    column(zidiTextLabel(ZidiLogLevels::label(entry.level), ZidiFont::monospaced(9.5, QFont::Bold), levelColor(entry.level)), 42);
    QColor accent = zidiQColor(m_palette.accentColor());
    accent.setAlphaF(0.9f);
    QLabel *category = zidiTextLabel(u'[' + entry.category + u']', ZidiFont::monospaced(10), accent);
    category->setToolTip(entry.category);
    column(category, 82);
    QLabel *message = zidiTextLabel(breakable(entry.message), ZidiFont::system(11), zidiQColor(ZidiGlassTokens::textPrimary));
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignored takes the text's width out of the layout's sums, so the message fills what is left
    // and wraps there instead of asking for its full length.
    message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(message, 1, Qt::AlignTop);
    return row;
}

// The buttons' state is derived from the level, not toggled, so it also comes out right when other
// code calls this. Choosing the level that is already active just reads the log again.
void ZidiVersionAndLogsView::setSelectedMinLevel(ZidiLogLevel level)
{
    m_selectedMinLevel = level;
    // Must follow the order in which runtimeLogsCard() appended the buttons: index 2, for example,
    // pairs "WARN+" with Warn. at() also requires that there are no more buttons than levels.
    const QList<ZidiLogLevel> order{ZidiLogLevel::Debug, ZidiLogLevel::Info, ZidiLogLevel::Warn, ZidiLogLevel::Error};
    for (qsizetype i = 0; i < m_filterButtons.size(); ++i)
        m_filterButtons.at(i)->setActive(order.at(i) == level);
    reloadEntries();
}

// Replaces the cached list and rebuilds the rows in one go, so entries() and the display stay in
// step.
void ZidiVersionAndLogsView::reloadEntries()
{
    m_entries = m_logger.recentEntries(listedEntries, m_selectedMinLevel);
    showEntries();
}

void ZidiVersionAndLogsView::showEntries()
{
    // Holds back repaints while up to 120 rows are deleted and built. Both branches must reach the
    // call at the end that enables updates again; an early return in between would leave the view
    // frozen.
    setUpdatesEnabled(false);
    clearLayout(m_entryList);
    if (m_entries.isEmpty()) {
        QLabel *empty = zidiTextLabel(text(QStringLiteral("No runtime log entries match the filter yet."),
                                           QStringLiteral("Filtreye uyan çalışma logu henüz yok.")),
                                      ZidiFont::style(TextStyle::caption), zidiQColor(ZidiGlassTokens::textSecondary));
        empty->setContentsMargins(0, 8, 0, 8);
        m_entryList->addWidget(empty);
    } else {
        // as_const keeps the loop from detaching the implicitly shared list, which could copy it
        // for nothing.
        for (const ZidiLogEntry &entry : std::as_const(m_entries))
            m_entryList->addWidget(logRow(entry));
    }
    setUpdatesEnabled(true);
}

// Shows m_releases as it stands, so reloadAll() has to fill it first. The old rows are already
// gone at the early return, which leaves the notice as the only row.
void ZidiVersionAndLogsView::showReleases()
{
    clearLayout(m_releaseList);
    if (m_releases.isEmpty()) {
        m_releaseList->addWidget(zidiTextLabel(text(QStringLiteral("No release log records found for this build."),
                                                    QStringLiteral("Bu derleme için sürüm geçmişi kaydı bulunamadı.")),
                                               ZidiFont::style(TextStyle::caption), zidiQColor(ZidiGlassTokens::textSecondary)));
        return;
    }
    for (const ZidiReleaseLogRecord &record : std::as_const(m_releases))
        m_releaseList->addWidget(releaseRow(record));
}

// The fallback steps in only when the bundled log yields no record at all; the two are not merged.
void ZidiVersionAndLogsView::reloadAll()
{
    m_releases = ZidiReleaseLogReader::loadBundled(m_appName);
    if (m_releases.isEmpty())
        m_releases = m_fallbackReleases;
    showReleases();
    reloadEntries();
}

// Leaves the release history alone; only reloadAll() reads that again.
void ZidiVersionAndLogsView::refresh()
{
    reloadEntries();
}

// Asks the logger instead of using m_entries, so the copy can hold up to 250 entries while the
// list shows at most 120. The selected minimum level applies to both.
void ZidiVersionAndLogsView::copyLog()
{
    const QString exported = m_logger.exportPlainText(copiedEntries, m_selectedMinLevel);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(exported);
    m_copiedToast = true;
    m_copyButton->setText(text(QStringLiteral("Copied"), QStringLiteral("Kopyalandı")));
}

void ZidiVersionAndLogsView::revealFolder()
{
    m_logger.revealInFinder();
}

// The reload has to come second, so that the rows are rebuilt from what the logger returns after
// clearing.
void ZidiVersionAndLogsView::clearLog()
{
    m_logger.clear();
    reloadEntries();
}

// A spontaneous show comes from the window system, for example when a minimized window is
// restored, and keeps the rows as they are. A show made by the program rereads both lists.
void ZidiVersionAndLogsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        reloadAll();
}

// With a close action the ground covers the whole rectangle and shows through the scroll area,
// whose style sheet makes its background transparent.
void ZidiVersionAndLogsView::paintEvent(QPaintEvent *)
{
    if (!m_onClose)
        return;
    QPainter painter(this);
    ZidiGroundBackground::paint(painter, QRectF(rect()), m_palette, layoutDirection());
}
