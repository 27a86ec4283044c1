/*
 * Builds a row of buttons that send commands to the sibling apps and reports each outcome as text
 * through the feedback callback. rebuild() works from the stored summaries, language and form: it
 * describes the buttons as Chip values, then creates a fresh row and lets addChip() turn each
 * value into a widget. A click runs trigger(), which picks the background or the command-file
 * route. The row sits in a scroll area without visible bars, and eventFilter() makes a vertical
 * wheel move it sideways.
 */
#include "ZidiSuiteQuickActionsStrip.h"

#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/SuiteViews/ZidiSuiteActionRoutes.h"
#include "RedaZav/SuiteViews/ZidiTintedCapsule.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

namespace {

const QColor kRAMTint(169, 139, 255);
const QColor kKillTint(255, 107, 129);
const QColor kPulseTint(56, 232, 255);

// `cli` reports when the command's result arrives; `commandFile` reports at once whether the
// command was handed over.
enum class Route { cli, commandFile };

} // namespace

// Everything one button needs, for its looks and for its click. rebuild() fills it by position, so
// the field order must match the initialisers there. Title and help are already translated, while
// the success text is kept in both languages and chosen in trigger().
struct ZidiSuiteQuickActionsStrip::Chip
{
    QString title;
    QString symbol;
    QColor tint;
    bool emphasized = false;
    QString help;
    ZidiSuiteCommandKind kind;
    ZidiSuiteApp target;
    Route route = Route::cli;
    // Used by the commandFile route only; trigger() does not pass it on for cli.
    bool front = false;
    QString successEN;
    QString successTR;
};

ZidiSuiteQuickActionsStrip::ZidiSuiteQuickActionsStrip(ZidiSuiteApp currentApp,
                                                       std::optional<ZidiVirtualMemorySummary> vmSummary,
                                                       std::optional<ZidiKillLiveStatus> killStatus,
                                                       ZidiLanguage language, bool compact, Feedback onFeedback,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_currentApp(currentApp)
    , m_vmSummary(std::move(vmSummary))
    , m_killStatus(std::move(killStatus))
    , m_language(language)
    , m_compact(compact)
    , m_onFeedback(std::move(onFeedback))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the row grow to the viewport's width, which gives the stretch at its end room to work.
    m_scroll->setWidgetResizable(true);
    // A row longer than the strip scrolls sideways, without indicators.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Wheel events arrive at the viewport, not at the scroll area, so the filter goes there. It
    // was installed after the scroll area's own filter and therefore sees them first.
    m_scroll->viewport()->installEventFilter(this);
    outer->addWidget(m_scroll);
    rebuild();
}

// The frozen count decides whether the thaw button exists, so new data needs a new row and not
// just a repaint.
void ZidiSuiteQuickActionsStrip::setVMSummary(const std::optional<ZidiVirtualMemorySummary> &summary)
{
    m_vmSummary = summary;
    rebuild();
}

void ZidiSuiteQuickActionsStrip::setKillStatus(const std::optional<ZidiKillLiveStatus> &status)
{
    m_killStatus = status;
    rebuild();
}

void ZidiSuiteQuickActionsStrip::setLanguage(ZidiLanguage language)
{
    m_language = language;
    rebuild();
}

void ZidiSuiteQuickActionsStrip::setCompact(bool compact)
{
    m_compact = compact;
    rebuild();
}

// The pointers last only until the next rebuild(), which each setter and each show event triggers.
QList<ZidiTintedCapsule *> ZidiSuiteQuickActionsStrip::chips() const
{
    return m_chips;
}

int ZidiSuiteQuickActionsStrip::scrollOffset() const
{
    return m_scroll->horizontalScrollBar()->value();
}

bool ZidiSuiteQuickActionsStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_scroll->viewport() || event->type() != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    auto *wheel = static_cast<QWheelEvent *>(event);
    // A sideways wheel is the scroll area's own; a mostly vertical one moves
    // the row (down is to the right), as far as it can go.
    const QPoint angle = wheel->angleDelta();
    // Devices that report no pixel distance leave this null, and the angle is used instead. Equal
    // amounts on both axes do not count as vertical.
    const QPoint pixels = wheel->pixelDelta();
    const bool vertical = pixels.isNull() ? std::abs(angle.y()) > std::abs(angle.x())
                                          : std::abs(pixels.y()) > std::abs(pixels.x());
    if (!vertical)
        return false;
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    // The multiplication comes before the division so that small angles are not lost. With 3 lines
    // and a single step of 20, an angle of 120 gives 120 * 3 * 20 / 120 = 60 pixels, and an angle
    // of 15 still gives 7.
    const int step = pixels.isNull() ? angle.y() * QApplication::wheelScrollLines() * bar->singleStep() / 120
                                     : pixels.y();
    // setValue() keeps the value within the bar's range, so comparing with the old value tells
    // whether the row really moved.
    const int before = bar->value();
    bar->setValue(before - step);
    // Nothing moved (the row fits or is at its end): the event goes on, and
    // the page around the strip scrolls instead.
    if (bar->value() == before)
        return false;
    // Returning true keeps the scroll area from handling the same event a second time.
    wheel->accept();
    return true;
}

// Which siblings are present is asked only in rebuild(), so an app installed while the strip was
// hidden gets its buttons on the next show.
void ZidiSuiteQuickActionsStrip::showEvent(QShowEvent *event)
{
    rebuild();
    QWidget::showEvent(event);
}

// Collects the chips first and builds widgets afterwards, because the heading and the strip's
// height depend on whether there are any chips at all. Chips appear in the order they are
// appended: RAM, kill, pulse.
void ZidiSuiteQuickActionsStrip::rebuild()
{
    auto text = [this](const QString &en, const QString &tr) { return zidiText(en, tr, m_language); };
    // The host app never gets buttons for itself. For the others, either an available CLI or an
    // installed app is enough to show the whole group, whichever route its chips take.
    auto visible = [this](ZidiSuiteApp app) {
        return !(app == m_currentApp) && (app.isCLIAvailable() || app.isInstalled());
    };
    const QColor warning = zidiQColor(ZidiGlassTokens::warning);
    const QColor danger = zidiQColor(ZidiGlassTokens::danger);
    const ZidiSuiteApp ram = ZidiSuiteApp::zidiRAM;
    const ZidiSuiteApp kill = ZidiSuiteApp::zidiKill;
    const ZidiSuiteApp pulse = ZidiSuiteApp::zidiPulse;

    QList<Chip> chips;
    if (visible(ram)) {
        chips.append({text(QStringLiteral("Smart RAM Offload"), QStringLiteral("Akıllı RAM Aç")), QStringLiteral("bolt.fill"),
                      kRAMTint, false,
                      text(QStringLiteral("Trigger ZidiRAM smart memory offload in the background"),
                           QStringLiteral("Arka planda ZidiRAM akıllı bellek rahatlatmayı çalıştır")),
                      ZidiSuiteCommandKind::ramSmartOffload, ram, Route::cli, false,
                      QStringLiteral("Sent Smart RAM Offload to ZidiRAM"), QStringLiteral("ZidiRAM Akıllı RAM Açma tetiklendi")});
        // Without a summary, or with a count of 0, there is nothing to thaw and the button is left
        // out; a count of 3 reads "Thaw Apps (3)".
        if (m_vmSummary && m_vmSummary->frozenAppCount >= 1) {
            const QString n = QString::number(m_vmSummary->frozenAppCount);
            chips.append({text(QStringLiteral("Thaw Apps (") + n + u')', QStringLiteral("Donukları Uyandır (") + n + u')'),
                          QStringLiteral("sun.max.fill"), warning, false,
                          text(QStringLiteral("Resume all apps frozen by ZidiRAM"),
                               QStringLiteral("ZidiRAM tarafından dondurulan tüm uygulamaları uyandır")),
                          ZidiSuiteCommandKind::ramThawAll, ram, Route::cli, false,
                          QStringLiteral("Sent Thaw All command to ZidiRAM"),
                          QStringLiteral("ZidiRAM tüm donukları uyandırma komutu gönderildi")});
        }
        // The compact row drops the three chips that ask for the sibling to come to the front;
        // those that remain all have `front` false.
        if (!m_compact)
            chips.append({text(QStringLiteral("Virtual Disk Lab"), QStringLiteral("Sanal Disk Lab")),
                          QStringLiteral("externaldrive.badge.timemachine"), kRAMTint, false,
                          text(QStringLiteral("Open ZidiRAM Virtual Disk & mmap Pool Lab"),
                               QStringLiteral("ZidiRAM Sanal Disk ve Bellek Havuzu Laboratuvarını aç")),
                          ZidiSuiteCommandKind::ramOpenDiskLab, ram, Route::commandFile, true,
                          QStringLiteral("Opening ZidiRAM Virtual Disk Lab"),
                          QStringLiteral("ZidiRAM Sanal Disk Laboratuvarı açılıyor")});
    }
    if (visible(kill)) {
        // A missing status counts as no problems. Unlike the thaw button this one is shown either
        // way; from one problem on it gains the count and the emphasised look.
        const qint64 problems = m_killStatus ? m_killStatus->problematicCount : 0;
        const QString n = QString::number(problems);
        chips.append({problems >= 1 ? text(QStringLiteral("Kill Frozen (") + n + u')', QStringLiteral("Donmuşları Öldür (") + n + u')')
                                    : text(QStringLiteral("Kill Frozen"), QStringLiteral("Donmuşları Öldür")),
                      QStringLiteral("xmark.octagon.fill"), danger, problems >= 1,
                      text(QStringLiteral("Terminate unresponsive or frozen apps via ZidiKill"),
                           QStringLiteral("Yanıt vermeyen/donmuş uygulamaları ZidiKill ile sonlandır")),
                      ZidiSuiteCommandKind::killAllFrozen, kill, Route::cli, false,
                      QStringLiteral("Sent Kill All Frozen command to ZidiKill"),
                      QStringLiteral("ZidiKill'e donmuş uygulamaları öldürme komutu gönderildi")});
        // `front` is false, so a ZidiKill that is already running is notified but not launched
        // again to raise it over the windows to be picked.
        chips.append({text(QStringLiteral("Target Window"), QStringLiteral("Pencere Hedefle")), QStringLiteral("scope"), kKillTint,
                      false,
                      text(QStringLiteral("Activate ZidiKill crosshair to click-kill any frozen window"),
                           QStringLiteral("Herhangi bir donmuş pencereyi tıklayıp öldürmek için ZidiKill nişangahını aç")),
                      ZidiSuiteCommandKind::killOpenCrosshair, kill, Route::commandFile, false,
                      QStringLiteral("ZidiKill window targeter activated"),
                      QStringLiteral("ZidiKill pencere hedefleme nişangahı açıldı")});
        chips.append({text(QStringLiteral("Quick Kill HUD"), QStringLiteral("Hızlı Öldür HUD")), QStringLiteral("bolt.circle.fill"),
                      kKillTint, false,
                      text(QStringLiteral("Toggle ZidiKill floating Quick Kill HUD"),
                           QStringLiteral("ZidiKill yüzen Hızlı Öldürme panelini aç/kapat")),
                      ZidiSuiteCommandKind::killToggleQuickHUD, kill, Route::commandFile, false,
                      QStringLiteral("Toggled ZidiKill Quick HUD"), QStringLiteral("ZidiKill Hızlı Öldür HUD açıldı/kapatıldı")});
        if (!m_compact)
            chips.append({text(QStringLiteral("24h Usage"), QStringLiteral("24s Analiz")), QStringLiteral("chart.bar.xaxis"),
                          kKillTint, false,
                          text(QStringLiteral("Open ZidiKill 24h CPU / RAM / Disk analytics"),
                               QStringLiteral("ZidiKill 24 saatlik CPU / RAM / Disk analizini aç")),
                          ZidiSuiteCommandKind::killOpenAnalytics24h, kill, Route::commandFile, true,
                          QStringLiteral("Opening ZidiKill 24h Analytics"), QStringLiteral("ZidiKill 24 Saatlik Analiz açılıyor")});
    }
    if (visible(pulse)) {
        // The title is the same in both languages, so it skips the text() helper that the other
        // chips use.
        chips.append({QStringLiteral("Pulse HUD"), QStringLiteral("rectangle.inset.topright.filled"), kPulseTint, false,
                      text(QStringLiteral("Show or hide the ZidiPulse floating desktop telemetry HUD"),
                           QStringLiteral("ZidiPulse masaüstü yüzen sensör HUD'unu aç/kapat")),
                      ZidiSuiteCommandKind::pulseToggleHUD, pulse, Route::commandFile, false,
                      QStringLiteral("Toggled ZidiPulse Floating HUD"), QStringLiteral("ZidiPulse Masaüstü HUD açıldı/kapatıldı")});
        if (!m_compact)
            chips.append({text(QStringLiteral("Thermals & Fan"), QStringLiteral("Sıcaklık & Fan")),
                          QStringLiteral("thermometer.medium"), kPulseTint, false,
                          text(QStringLiteral("Open ZidiPulse live thermal sensors, fan RPM & power view"),
                               QStringLiteral("ZidiPulse canlı sıcaklık sensörleri, fan RPM ve güç ekranını aç")),
                          ZidiSuiteCommandKind::pulseOpenThermalsPower, pulse, Route::commandFile, true,
                          QStringLiteral("Opening ZidiPulse Thermals & Power"),
                          QStringLiteral("ZidiPulse Sıcaklık ve Fan ekranı açılıyor")});
    }

    // A new row replaces the old one whole.
    m_chips.clear();
    // The previous row still belongs to the scroll area here, so overwriting the pointer does not
    // leak it; setWidget() below deletes it together with its buttons. m_chips is emptied
    // beforehand so that it never holds those deleted buttons.
    m_row = new QWidget;
    m_row->setAttribute(Qt::WA_TranslucentBackground);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setSpacing(m_compact ? 6 : 8);
    if (m_compact)
        m_rowLayout->setContentsMargins(2, 0, 2, 0);
    else
        m_rowLayout->setContentsMargins(14, 7, 14, 7);
    // The heading is part of the scrolling row, so it moves away with the chips. An empty row gets
    // none.
    if (!chips.isEmpty() && !m_compact) {
        auto *title = new QWidget(m_row);
        auto *titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 2, 0);
        titleRow->setSpacing(5);
        const QColor muted = zidiQColor(ZidiGlassTokens::textMuted);
        titleRow->addWidget(zidiSymbolLabel(QStringLiteral("square.grid.2x2.fill"), 10, muted)); // symbol
        titleRow->addWidget(zidiTextLabel(text(QStringLiteral("Suite Actions"), QStringLiteral("Suite Hızlı İşlemler")),
                                          ZidiFont::system(10.5, QFont::Bold), muted));
        m_rowLayout->addWidget(title);
    }
    // std::as_const keeps the loop from detaching the list, which would copy its chips if the data
    // were shared.
    for (const Chip &chip : std::as_const(chips))
        addChip(chip);
    // Takes up spare width, so a short row stays at the leading edge instead of spreading out.
    m_rowLayout->addStretch(1);
    // The scroll area takes ownership here. The row is handed over only once its layout is filled,
    // as QScrollArea expects the layout to be in place before this call.
    m_scroll->setWidget(m_row);
    // setWidget() switches the background fill on, so turning it off has to come after it;
    // otherwise the row would cover what paintEvent() draws.
    m_row->setAutoFillBackground(false);
    // With no sibling to offer, the strip collapses to zero height. Otherwise it takes the new
    // row's height, which differs between the two forms because of margins, padding and font size.
    setFixedHeight(chips.isEmpty() ? 0 : m_row->sizeHint().height());
    updateGeometry();
    update();
}

// Appends one button to the current row and to m_chips. It relies on m_row and m_rowLayout, so it
// may only run after rebuild() has created them.
void ZidiSuiteQuickActionsStrip::addChip(const Chip &chip)
{
    ZidiTintedCapsule::Look look;
    look.tint = chip.tint;
    look.fillOpacity = chip.emphasized ? 0.30 : 0.14;
    look.strokeOpacity = chip.emphasized ? 0.65 : 0.32;
    // An ordinary chip passes an invalid colour, which means no foreground is chosen here; only
    // the emphasised look sets white.
    look.foreground = chip.emphasized ? QColor(Qt::white) : QColor();
    look.padding = m_compact ? QMarginsF(8, 4, 8, 4) : QMarginsF(10, 5, 10, 5);
    auto *button = new ZidiTintedCapsule(chip.title, chip.symbol, look, m_row);
    button->setFont(ZidiFont::system(m_compact ? 10 : 11, QFont::DemiBold));
    button->setToolTip(chip.help);
    // The chip is captured by value because the list it comes from ends with rebuild(), while the
    // button can be clicked long after that.
    connect(button, &QAbstractButton::clicked, this, [this, chip] { trigger(chip); });
    m_rowLayout->addWidget(button);
    m_chips.append(button);
}

// Sends the command of one chip and turns its outcome into a single feedback text. The command
// goes out even when no feedback callback is set.
void ZidiSuiteQuickActionsStrip::trigger(const Chip &chip) const
{
    const ZidiLanguage language = m_language;
    const Feedback onFeedback = m_onFeedback;
    if (chip.route == Route::cli) {
        // Copies only: the strip may be gone when the command ends.
        ZidiSuiteActionRoutes::runHeadless(
            chip.kind, m_currentApp, chip.target,
            [onFeedback, language, target = chip.target, en = chip.successEN,
             tr = chip.successTR](const ZidiSuiteCommandResult &result) {
                if (!onFeedback)
                    return;
                // The sibling's own summary comes first, for failures as well as successes. The
                // prepared success text is used only for a successful result without a summary; a
                // failed one without a summary is reported as an unavailable CLI.
                if (!result.summary.isEmpty())
                    onFeedback(result.summary);
                else if (result.succeeded)
                    onFeedback(zidiText(en, tr, language));
                else
                    onFeedback(zidiText(target.rawValue() + QStringLiteral(" CLI is unavailable"),
                                        target.rawValue() + QStringLiteral(" CLI bulunamadı"), language));
            });
        return;
    }
    const ZidiSuiteActionRoutes::Outcome outcome =
        ZidiSuiteActionRoutes::sendCommandFile(chip.kind, m_currentApp, chip.target, chip.front);
    if (!onFeedback)
        return;
    // failureText() is empty only for a sent command, and then the success text takes its place.
    // That text means the command was handed over, not that the sibling has carried it out.
    onFeedback(ZidiSuiteActionRoutes::failureText(outcome, chip.target, language)
                   .value_or(zidiText(chip.successEN, chip.successTR, language)));
}

// An empty strip asks for no space. Otherwise the row's full width is requested, and a narrower
// parent leaves the rest to scrolling.
QSize ZidiSuiteQuickActionsStrip::sizeHint() const
{
    if (m_chips.isEmpty())
        return QSize(0, 0);
    return m_row->sizeHint();
}

void ZidiSuiteQuickActionsStrip::paintEvent(QPaintEvent *)
{
    // The compact form and an empty strip paint nothing, so whatever lies behind stays visible.
    if (m_compact || m_chips.isEmpty())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), zidiQColor(ZidiGlassTokens::surface1));
}
