/*
 * Turns a stored memory summary into the card's widgets: a header with badges and buttons, two
 * gauges and four stat tiles. Setters, the constructor and showing the card all end in rebuild(),
 * which throws the old body away and builds a new one from the members. The header must be built
 * before placeButtons() runs, since that measures the title and button row to choose between one
 * line and two; resizing only repeats that last step. Button clicks go out through
 * ZidiSuiteActionRoutes, and headless results come back through the feedback callback.
 */
#include "ZidiVirtualMemoryGaugeCard.h"

#include "RedaZav/Formatting/ZidiByteFormatter.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiAdaptiveGridLayout.h"
#include "RedaZav/SharedViews/ZidiFlowLayout.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/SuiteViews/ZidiCapsuleBadge.h"
#include "RedaZav/SuiteViews/ZidiProgressTrack.h"
#include "RedaZav/SuiteViews/ZidiSuiteActionRoutes.h"

#include <QBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

using ZidiByteFormatter::format;

// Violet marks ZidiRAM's expansion and the disk pools, cyan swap in use, emerald the virtual disk;
// the first two also serve as status colours.
const QColor kViolet(169, 139, 255);
const QColor kCyan(56, 232, 255);
const QColor kEmerald(71, 230, 193);

QColor token(const ZidiRgba &color)
{
    return zidiQColor(color);
}

QColor faded(QColor color, qreal opacity)
{
    // Multiplies the existing alpha, so an already translucent colour gets fainter still.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Percentages are whole numbers, halves away from zero.
QString wholePercent(double percent)
{
    return QString::number(qint64(std::round(percent)));
}

// Chooses between the ACTIVE and STANDBY wording. It uses the same two conditions as the violet
// and cyan cases of statusColor(), but not the pressure level, so under critical pressure with no
// swap used and no expansion the badge reads STANDBY in the danger colour.
bool vmActive(const ZidiVirtualMemorySummary &s)
{
    return s.isZidiRAMVirtualExpansionActive() || s.swapUsedBytes >= 1;
}

// A one-line label that elides in the middle when narrow (pool names).
class ElidingLabel : public QWidget
{
public:
    ElidingLabel(const QString &text, const QFont &font, QColor color, Qt::TextElideMode mode, QWidget *parent)
        : QWidget(parent)
        , m_text(text)
        , m_color(color)
        , m_mode(mode)
    {
        // Set on the widget itself so that sizeHint() and paintEvent() measure with the same font
        // as the height fixed below.
        setFont(font);
        // Ignored makes the layout disregard the text's full width, so a long name can't force the
        // card wider; the minimum set next still keeps room for one letter and the ellipsis.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(QFontMetrics(font).horizontalAdvance(QStringLiteral("M…")));
        setFixedHeight(QFontMetrics(font).height());
        // Holds the full text, so assistive tools can read what the painted line may cut off.
        setAccessibleName(text);
    }
    QSize sizeHint() const override { return QSize(QFontMetrics(font()).horizontalAdvance(m_text), height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_color);
        // Elided at paint time against the current width, so a resize needs no stored short form.
        // AlignLeading puts the text on the right in right-to-left layouts.
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                         fontMetrics().elidedText(m_text, m_mode, width()));
    }

private:
    QString m_text;
    QColor m_color;
    Qt::TextElideMode m_mode;
};

// A tile's rounded surface1 face.
class TileFace : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZidiGlassShape::fill(painter, QRectF(rect()), 8, token(ZidiGlassTokens::surface1));
    }
};

} // namespace

ZidiVirtualMemoryGaugeCard::ZidiVirtualMemoryGaugeCard(const ZidiVirtualMemorySummary &summary,
                                                       ZidiLanguage language, QColor accentColor,
                                                       ZidiSuiteApp sourceApp, Feedback onFeedback, QWidget *parent)
    : ZidiGlassCard(14, 13, parent)
    , m_summary(summary)
    , m_language(language)
    , m_accentColor(accentColor)
    , m_sourceApp(sourceApp)
    , m_onFeedback(std::move(onFeedback))
{
    rebuild();
}

// Replaces the whole body, so pointers obtained earlier from actionButtons() or gauges() are
// dangling afterwards and must be fetched again.
void ZidiVirtualMemoryGaugeCard::setSummary(const ZidiVirtualMemorySummary &summary)
{
    m_summary = summary;
    rebuild();
}

void ZidiVirtualMemoryGaugeCard::setLanguage(ZidiLanguage language)
{
    m_language = language;
    rebuild();
}

void ZidiVirtualMemoryGaugeCard::showEvent(QShowEvent *event)
{
    // Runs before the base handler so that the card appears with buttons matching what is
    // installed now, even if that changed while it was hidden.
    rebuild();
    ZidiGlassCard::showEvent(event);
}

// The first match wins, so the order is the priority: critical pressure hides an active expansion,
// and an expansion hides used swap. With the expansion active and swap in use the result is
// violet; with swap alone, from one byte up, it is cyan.
QColor ZidiVirtualMemoryGaugeCard::statusColor(const ZidiVirtualMemorySummary &s)
{
    if (s.pressureLevel == u"critical")
        return token(ZidiGlassTokens::danger);
    if (s.isZidiRAMVirtualExpansionActive())
        return kViolet;
    if (s.swapUsedBytes >= 1)
        return kCyan;
    return token(ZidiGlassTokens::success);
}

void ZidiVirtualMemoryGaugeCard::rebuild()
{
    // Deleting the body deletes the header, gauges, tiles and buttons below it, and their click
    // connections with them. Both lists hold plain pointers to those children, so they are emptied
    // at once. On the first call m_body is null and the delete does nothing.
    delete m_body;
    m_buttons.clear();
    m_gauges.clear();
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    contentLayout()->addWidget(m_body);

    const ZidiVirtualMemorySummary &s = m_summary;
    auto text = [this](const QString &en, const QString &tr) { return zidiText(en, tr, m_language); };
    const QColor status = statusColor(s);
    column->addWidget(buildHeader());

    // Gauges.
    auto *gauges = new QWidget(m_body);
    auto *gaugeGrid = new ZidiAdaptiveGridLayout(260, 14, 10, gauges);
    // Kept unrounded for the bar while the text is rounded: 62.5 reads as 63% but fills 0.625 of
    // the track.
    const double physicalPercent = s.physicalUsedPercent();
    gaugeGrid->addWidget(buildGauge(text(QStringLiteral("Physical RAM"), QStringLiteral("Fiziksel RAM")),
                                    format(s.physicalUsedBytes) + QStringLiteral(" / ") + format(s.physicalTotalBytes)
                                        + QStringLiteral(" (") + wholePercent(physicalPercent) + QStringLiteral("%)"),
                                    physicalPercent / 100.0, m_accentColor));
    // Below one byte there is nothing to take a share of, so a standby text replaces the used /
    // allocated figures. The gauge itself is still built, which keeps m_gauges at two entries.
    const qint64 allocated = s.totalVirtualAllocatedBytes();
    const QString virtualValue = allocated < 1
        ? text(QStringLiteral("0 B (Standby)"), QStringLiteral("0 B (Boşta)"))
        : format(s.totalVirtualUsedBytes()) + QStringLiteral(" / ") + format(allocated) + QStringLiteral(" (")
            + wholePercent(s.virtualUsedPercent()) + QStringLiteral("%)");
    gaugeGrid->addWidget(buildGauge(text(QStringLiteral("Virtual RAM Area (Swap + ZidiRAM)"),
                                         QStringLiteral("Sanal RAM Alanı (Swap + ZidiRAM)")),
                                    virtualValue, s.virtualUsedPercent() / 100.0, status));
    column->addWidget(gauges);

    // Stat tiles.
    auto *stats = new QWidget(m_body);
    auto *statGrid = new ZidiAdaptiveGridLayout(155, 8, 8, stats);
    const QString off = text(QStringLiteral("Off"), QStringLiteral("Kapalı"));
    // Linux swap: files and partitions alike, encrypted when on dm-crypt.
    const QString swapLabel = s.swapFileCount < 1 ? QStringLiteral("Swap")
                                                  : QStringLiteral("Swap (") + QString::number(s.swapFileCount) + u')';
    // Left empty without swap, which makes buildStatTile() omit the third line. With a quarter of
    // an unencrypted swap in use it reads "25% • Plain".
    const QString swapDetail = s.swapTotalBytes < 1
        ? QString()
        : wholePercent(s.swapUsedPercent()) + QStringLiteral("% • ")
            + (s.swapEncrypted ? QStringLiteral("dm-crypt") : QStringLiteral("Plain"));
    statGrid->addWidget(buildStatTile(swapLabel, format(s.swapUsedBytes) + QStringLiteral(" / ") + format(s.swapTotalBytes),
                                      swapDetail, s.swapUsedBytes < 1 ? token(ZidiGlassTokens::textSecondary) : kCyan));
    // For active pools the value sets the bytes really taken on disk against the virtual size
    // offered; the virtual disk tile below follows the same pattern. The joined names may be
    // empty, and then the detail line is dropped.
    statGrid->addWidget(buildStatTile(
        text(QStringLiteral("mmap Disk Pools"), QStringLiteral("Disk Bellek Havuzu")),
        s.activeDiskPoolCount < 1 ? off
                                  : format(s.diskPoolActualDiskBytes) + QStringLiteral(" / ") + format(s.diskPoolVirtualBytes),
        s.diskPoolNames.join(QStringLiteral(", ")),
        s.activeDiskPoolCount < 1 ? token(ZidiGlassTokens::textMuted) : kViolet));
    statGrid->addWidget(buildStatTile(
        text(QStringLiteral("Virtual Disk"), QStringLiteral("Sanal Disk")),
        s.mountedSparseDiskCount < 1 ? off
                                     : format(s.sparseDiskActualBytes) + QStringLiteral(" / ") + format(s.sparseDiskVirtualBytes),
        s.sparseDiskNames.join(QStringLiteral(", ")),
        s.mountedSparseDiskCount < 1 ? token(ZidiGlassTokens::textMuted) : kEmerald));
    // One tile serves two subjects. A mounted RAM disk takes the value line with its size;
    // otherwise the frozen count stands there, so with no RAM disk and three frozen apps it reads
    // "3 frozen".
    const QString ramValue = s.mountedRAMDiskCount < 1
        ? QString::number(s.frozenAppCount) + u' ' + text(QStringLiteral("frozen"), QStringLiteral("donuk"))
        : format(s.ramDiskTotalBytes);
    // Chosen independently of the value: memory reclaimed from frozen apps takes precedence over
    // RAM disk names, so a mounted disk's size can stand above a reclaimed figure. Names appear
    // only when nothing was reclaimed.
    const QString ramDetail = s.reclaimedFromFrozenBytes >= 1 ? QStringLiteral("↓ ") + format(s.reclaimedFromFrozenBytes)
                                                              : s.ramDiskNames.join(QStringLiteral(", "));
    statGrid->addWidget(buildStatTile(text(QStringLiteral("RAM-Disk / Frozen"), QStringLiteral("RAM-Disk / Donuk")), ramValue,
                                      ramDetail,
                                      s.mountedRAMDiskCount >= 1 || s.frozenAppCount >= 1 ? token(ZidiGlassTokens::warning)
                                                                                          : token(ZidiGlassTokens::textMuted)));
    column->addWidget(stats);
    // Needed here because a rebuild without a change of size brings no resize event, and the new
    // header starts out with the buttons beside the title.
    placeButtons();
    // The new body may have another height, for example when a detail line came or went, so the
    // parent layout has to ask again.
    updateGeometry();
}

// Builds the title, badges and button row under m_body and stores the pointers placeButtons()
// works with. m_body must therefore already be the new one. Without a ZidiRAM tool or desktop
// entry the header has no button row.
QWidget *ZidiVirtualMemoryGaugeCard::buildHeader()
{
    const ZidiVirtualMemorySummary &s = m_summary;
    auto text = [this](const QString &en, const QString &tr) { return zidiText(en, tr, m_language); };
    const QColor status = statusColor(s);

    auto *header = new QWidget(m_body);
    // A plain QBoxLayout and not a QHBoxLayout member, since placeButtons() switches its direction
    // between one row and two.
    m_headerLayout = new QBoxLayout(QBoxLayout::LeftToRight, header);
    m_headerLayout->setContentsMargins(0, 0, 0, 0);
    m_headerLayout->setSpacing(8);

    m_titleFlow = new QWidget(header);
    auto *flow = new ZidiFlowLayout(7, 5, m_titleFlow);
    // Icon and title share one widget so the flow layout treats them as a single item: badges may
    // wrap to the next line, but the icon never parts from its title.
    auto *titleGroup = new QWidget(m_titleFlow);
    auto *titleRow = new QHBoxLayout(titleGroup);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    titleRow->addWidget(zidiSymbolLabel(QStringLiteral("externaldrive.badge.timemachine"), 12, status)); // symbol
    titleRow->addWidget(zidiTextLabel(text(QStringLiteral("Virtual Memory & ZidiRAM Pools"),
                                           QStringLiteral("Sanal Bellek & ZidiRAM Havuzları")),
                                      ZidiFont::style(ZidiFont::TextStyle::subheadline, QFont::Bold),
                                      token(ZidiGlassTokens::textPrimary)));
    flow->addWidget(titleGroup);

    const bool active = vmActive(s);
    flow->addWidget(new ZidiCapsuleBadge(active ? text(QStringLiteral("ACTIVE"), QStringLiteral("AÇIK"))
                                                : text(QStringLiteral("STANDBY"), QStringLiteral("HAZIR")),
                                         ZidiFont::monospaced(9.5, QFont::Bold),
                                         {faded(status, 0.22), status, QMarginsF(7, 2, 7, 2), 0}, m_titleFlow));
    if (s.isZidiRAMRunning) {
        const QColor success = token(ZidiGlassTokens::success);
        flow->addWidget(new ZidiCapsuleBadge(QStringLiteral("ZidiRAM Live"), ZidiFont::system(9.5, QFont::DemiBold),
                                             {faded(success, 0.18), success, QMarginsF(6, 2, 6, 2), 0}, m_titleFlow));
    }
    // Shown only once virtual memory is allocated, by the same one-byte threshold at which the
    // virtual gauge leaves its standby text.
    if (s.totalVirtualAllocatedBytes() >= 1) {
        const QString bytes = format(s.totalEffectiveMemoryCapacityBytes());
        flow->addWidget(new ZidiCapsuleBadge(text(QStringLiteral("Effective: ") + bytes, QStringLiteral("Efektif: ") + bytes),
                                             ZidiFont::monospaced(9.5, QFont::DemiBold),
                                             {token(ZidiGlassTokens::surface2), token(ZidiGlassTokens::textSecondary),
                                              QMarginsF(6, 2, 6, 2), 0},
                                             m_titleFlow));
    }
    m_headerLayout->addWidget(m_titleFlow, 1);

    const ZidiSuiteApp ram = ZidiSuiteApp::zidiRAM;
    const bool installed = ram.isInstalled();
    // The old row was deleted with the previous body. Null tells placeButtons() and
    // buttonsBesideTitle() that there is none, and it must be set before the early return below.
    m_buttonRow = nullptr;
    // Either route is enough for Smart Offload and Thaw to appear, while Disk Lab further down
    // asks for the installed app.
    if (!(ram.isCLIAvailable() || installed))
        return header;
    m_buttonRow = new QWidget(header);
    auto *buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    // Captures by reference, so it may only be called while this function runs and must not be
    // stored in a connection. It also appends to m_buttons, which gives actionButtons() the order
    // in which the buttons are added.
    auto addButton = [&](const QString &title, const QString &symbolName, bool activeLook) {
        auto *button = new ZidiGlassButton(title, m_buttonRow);
        button->setSymbol(symbolName);
        button->setActive(activeLook);
        button->setFont(ZidiFont::style(ZidiFont::TextStyle::caption2, QFont::Bold));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        buttons->addWidget(button);
        m_buttons.append(button);
        return button;
    };

    // Shared by Smart Offload and Thaw. It runs on the click, so the source app, the callback and
    // the language of the fallback text are those the card holds at that moment.
    auto headless = [this](ZidiSuiteCommandKind kind, const QString &en, const QString &tr) {
        // Copies only: the card may be gone when the command ends.
        ZidiSuiteActionRoutes::runHeadless(kind, m_sourceApp, ZidiSuiteApp::zidiRAM,
                                           [onFeedback = m_onFeedback, fallback = zidiText(en, tr, m_language)](
                                               const ZidiSuiteCommandResult &result) {
                                               // The callback is optional; an empty one would throw
                                               // when called.
                                               if (!onFeedback)
                                                   return;
                                               // A success without a summary reports the fallback
                                               // line. A failure passes its summary on unchanged,
                                               // even an empty one, so the fallback, which says the
                                               // work was done, never covers a failed command.
                                               if (result.succeeded)
                                                   onFeedback(result.summary.isEmpty() ? fallback : result.summary);
                                               else
                                                   onFeedback(result.summary);
                                           });
    };
    QAbstractButton *offload =
        addButton(text(QStringLiteral("Smart Offload"), QStringLiteral("Akıllı RAM Aç")), QStringLiteral("bolt.fill"), true); // symbol
    // Copies the lambda, since the local one ends with this function. It still holds `this`, which
    // is sound because the card is the connection's context: Qt drops the connection when the card
    // is destroyed.
    connect(offload, &QAbstractButton::clicked, this, [headless] {
        headless(ZidiSuiteCommandKind::ramSmartOffload, QStringLiteral("Completed ZidiRAM Smart RAM Offload"),
                 QStringLiteral("ZidiRAM Akıllı RAM Açma tamamlandı"));
    });
    // The count in the title is the one from the summary at build time, such as "Thaw (3)"; a
    // later summary updates it by rebuilding the row.
    if (s.frozenAppCount >= 1) {
        const QString n = QString::number(s.frozenAppCount);
        QAbstractButton *thaw = addButton(text(QStringLiteral("Thaw (") + n + u')', QStringLiteral("Uyandır (") + n + u')'),
                                          QStringLiteral("sun.max.fill"), false); // symbol
        connect(thaw, &QAbstractButton::clicked, this, [headless] {
            headless(ZidiSuiteCommandKind::ramThawAll, QStringLiteral("Thawed all frozen apps via ZidiRAM CLI"),
                     QStringLiteral("ZidiRAM CLI ile donuk uygulamalar uyandırıldı"));
        });
    }
    if (installed) {
        QAbstractButton *diskLab = addButton(QStringLiteral("Disk Lab"), QStringLiteral("externaldrive.badge.timemachine"), false); // symbol
        // Says nothing either way; a failure is written to the log.
        connect(diskLab, &QAbstractButton::clicked, this, [source = m_sourceApp] {
            ZidiSuiteActionRoutes::sendCommandFile(ZidiSuiteCommandKind::ramOpenDiskLab, source, ZidiSuiteApp::zidiRAM, true);
        });
    }
    // Stretch 0 against the title's 1, so spare width goes to the title and badges and the buttons
    // keep their own size.
    m_headerLayout->addWidget(m_buttonRow, 0, Qt::AlignVCenter);
    return header;
}

// Returns a widget without a parent; rebuild() hands it to the grid straight away. Calls also fill
// m_gauges, so their order there sets what gauges() returns: physical first, then virtual.
QWidget *ZidiVirtualMemoryGaugeCard::buildGauge(const QString &title, const QString &value, double fraction,
                                                const QColor &tint)
{
    auto *gauge = new QWidget;
    auto *column = new QVBoxLayout(gauge);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    // The figures stay whole; a long title gives way.
    row->addWidget(new ElidingLabel(title, ZidiFont::style(ZidiFont::TextStyle::caption2, QFont::Bold),
                                    token(ZidiGlassTokens::textSecondary), Qt::ElideRight, gauge),
                   1);
    QLabel *figures = zidiTextLabel(value, ZidiFont::monospaced(10.5, QFont::DemiBold), token(ZidiGlassTokens::textPrimary));
    figures->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(figures);
    column->addLayout(row);
    // The tint appears twice, full and faded to 0.55 of its alpha, so both gauges share one look
    // and differ only in colour.
    auto *track = new ZidiProgressTrack({6, 0.08, tint, faded(tint, 0.55), 4}, gauge);
    track->setFraction(fraction);
    column->addWidget(track);
    m_gauges.append(track);
    return gauge;
}

// Gives a tile of two or three lines, all eliding, so long figures or names never widen the grid.
// The tint colours only the value line. As with buildGauge(), the caller gives the parentless tile
// to its grid.
QWidget *ZidiVirtualMemoryGaugeCard::buildStatTile(const QString &label, const QString &value, const QString &detail,
                                                   const QColor &tint)
{
    auto *tile = new TileFace;
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(9, 7, 9, 7);
    column->setSpacing(2);
    column->addWidget(new ElidingLabel(label, ZidiFont::system(9.5), token(ZidiGlassTokens::textMuted), Qt::ElideRight, tile));
    column->addWidget(new ElidingLabel(value, ZidiFont::monospaced(10.5, QFont::Bold), tint, Qt::ElideRight, tile));
    if (!detail.isEmpty())
        column->addWidget(new ElidingLabel(detail, ZidiFont::monospaced(9), token(ZidiGlassTokens::textSecondary),
                                           Qt::ElideMiddle, tile));
    return tile;
}

bool ZidiVirtualMemoryGaugeCard::buttonsBesideTitle() const
{
    // Reads the answer back from the layout, so it reflects the last placeButtons() call; without
    // a button row it is false.
    return m_buttonRow && m_headerLayout->direction() == QBoxLayout::LeftToRight;
}

void ZidiVirtualMemoryGaugeCard::placeButtons()
{
    // Without a button row there is nothing to arrange, and resize events still arrive then.
    if (!m_buttonRow || !m_headerLayout)
        return;
    // Beside the title and badges when all fit on one line with 8 px
    // between them, else under them.
    const int available = width() - int(2 * padding());
    // With a padding of 14, a title of 300 and buttons of 250, needed is 558. A card 600 wide
    // offers 572 and keeps one line; at 580 it offers 552 and the buttons move below. Size hints
    // are compared, not current widths, so the outcome doesn't depend on the present arrangement.
    const int needed = m_titleFlow->sizeHint().width() + 8 + m_buttonRow->sizeHint().width();
    const bool beside = width() <= 0 || needed <= available;
    m_headerLayout->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Must change along with the direction: vertical centring suits a shared line, while below the
    // title the row has to sit at the leading edge.
    m_headerLayout->setAlignment(m_buttonRow, beside ? Qt::AlignVCenter : Qt::AlignLeading);
}

void ZidiVirtualMemoryGaugeCard::resizeEvent(QResizeEvent *event)
{
    // The base class handles the new size first; then the choice is made again for the new width,
    // without rebuilding any widgets.
    ZidiGlassCard::resizeEvent(event);
    placeButtons();
}
