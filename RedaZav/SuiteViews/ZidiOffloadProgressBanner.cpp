/*
 * Shows one progress record as a banner and passes cancel or close clicks to the two callbacks it
 * was given. The constructor and both setters store their input and then run rebuild(), which
 * discards the old content widget and builds a new one from the stored state. The static functions
 * derive fraction, percentage, colour, badge text and step states from the record. paintEvent()
 * draws only the tinted background behind the content, with the same accent that rebuild() uses.
 */
#include "ZidiOffloadProgressBanner.h"

#include "RedaZav/Formatting/ZidiByteFormatter.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiAdaptiveGridLayout.h"
#include "RedaZav/SharedViews/ZidiBusySpinner.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiSymbolButton.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/SuiteViews/ZidiCapsuleBadge.h"
#include "RedaZav/SuiteViews/ZidiProgressTrack.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Sizes for one form of the banner. Both tables below fill it by position, so a field added or
// moved here shifts the values after it; in kCompact the first 10 is padH, the second is radius.
struct Metrics
{
    qreal spacing, padH, padV, radius, icon, badge, title, bytes, percent, cancel, bar, detail;
    int detailLines;
};

constexpr Metrics kCompact{6, 10, 8, 10, 12, 9, 11, 9.5, 10.5, 9.5, 5, 9.5, 2};
constexpr Metrics kFull{8, 14, 10, 11, 14, 9.5, 12.5, 10.5, 11.5, 10.5, 7, 10.5, 1};

QColor token(const ZidiRgba &color)
{
    return zidiQColor(color);
}

// Scales the alpha the colour already has instead of replacing it: alpha 0.5 at opacity 0.24 gives
// 0.12.
QColor faded(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

ZidiOffloadProgressBanner::ZidiOffloadProgressBanner(const ZidiRAMOffloadLiveProgress &progress,
                                                     ZidiLanguage language, bool compact,
                                                     std::function<void()> onCancel, std::function<void()> onDismiss,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_progress(progress)
    , m_language(language)
    , m_compact(compact)
    , m_onCancel(std::move(onCancel))
    , m_onDismiss(std::move(onDismiss))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    const Metrics &m = compact ? kCompact : kFull;
    // Margins are set once, since the form never changes after construction. This layout must
    // exist before rebuild() adds the body to it.
    outer->setContentsMargins(int(m.padH), int(m.padV), int(m.padH), int(m.padV));
    rebuild();
}

// Widgets handed out by bar(), actionButton() and busyMark() before this call are deleted by it,
// so callers must fetch them again.
void ZidiOffloadProgressBanner::setProgress(const ZidiRAMOffloadLiveProgress &progress)
{
    m_progress = progress;
    rebuild();
}

void ZidiOffloadProgressBanner::setLanguage(ZidiLanguage language)
{
    m_language = language;
    rebuild();
}

// The finite test comes first because clamping a NaN would give NaN back. Infinity becomes 0 as
// well, not 1; 1.7 becomes 1 and -0.2 becomes 0.
double ZidiOffloadProgressBanner::shownFraction(double fractionCompleted)
{
    return std::isfinite(fractionCompleted) ? std::clamp(fractionCompleted, 0.0, 1.0) : 0.0;
}

// Rounds to the nearest whole number, so 0.996 already reads as 100 and 0.004 as 0.
int ZidiOffloadProgressBanner::percent(double fractionCompleted)
{
    return int(std::round(shownFraction(fractionCompleted) * 100.0));
}

// The order decides: a completed summary gets the success colour even when its pressure still
// reads critical. Pressure is matched by exact text; other values fall through to the default
// accent.
QColor ZidiOffloadProgressBanner::accentColor(const ZidiRAMOffloadLiveProgress &progress)
{
    if (progress.isCompletedSummary)
        return token(ZidiGlassTokens::success);
    if (progress.livePressure == u"critical")
        return token(ZidiGlassTokens::danger);
    if (progress.livePressure == u"warning")
        return token(ZidiGlassTokens::warning);
    return QColor(169, 139, 255);
}

QString ZidiOffloadProgressBanner::badgeText(const ZidiRAMOffloadLiveProgress &progress, ZidiLanguage language)
{
    if (progress.isCompletedSummary)
        return zidiText(QStringLiteral("DONE"), QStringLiteral("TAMAMLANDI"), language);
    // Only the total is bounded: step 2 of 0 reads 2/1, and a step index beyond the total is shown
    // as it is.
    const QString steps = QString::number(progress.stepIndex) + u'/' + QString::number(std::max<qint64>(1, progress.totalSteps));
    return zidiText(QStringLiteral("STEP ") + steps, QStringLiteral("ADIM ") + steps, language);
}

// `index` counts from 1. With stepIndex 3 in a running record that is no summary, steps 1 and 2
// are finished, 3 is current and 4 pending; if it is not running, 3 is pending too. In a running
// summary, step 3 is finishedCurrent and the others are finished.
ZidiOffloadProgressBanner::StepState ZidiOffloadProgressBanner::stepState(const ZidiRAMOffloadLiveProgress &progress,
                                                                          int index)
{
    const bool finished = progress.isCompletedSummary || index < progress.stepIndex;
    // Only a running record has a current step, a summary included.
    const bool current = progress.isRunning && index == progress.stepIndex;
    if (finished && current)
        return StepState::finishedCurrent;
    if (finished)
        return StepState::finished;
    return current ? StepState::current : StepState::pending;
}

void ZidiOffloadProgressBanner::rebuild()
{
    // Deleting the body also deletes its child widgets and takes it out of the outer layout, so
    // old and new content never share that layout. The member pointers into the old body are stale
    // until they are set again below.
    delete m_body;
    const Metrics &m = m_compact ? kCompact : kFull;
    const ZidiRAMOffloadLiveProgress &p = m_progress;
    const QColor accent = accentColor(p);
    auto text = [this](const QString &en, const QString &tr) { return zidiText(en, tr, m_language); };

    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(m.spacing));

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    // Reset because only a running record creates a spinner; busyMark() would otherwise return the
    // deleted one.
    m_busyMark = nullptr;
    if (p.isRunning) {
        m_busyMark = new ZidiBusySpinner(int(std::ceil(m.icon)), token(ZidiGlassTokens::textSecondary), m_body);
        header->addWidget(m_busyMark);
    } else
        header->addWidget(zidiSymbolLabel(QStringLiteral("checkmark.seal.fill"), m.icon, token(ZidiGlassTokens::success), // symbol
                                          m_body));
    header->addWidget(new ZidiCapsuleBadge(badgeText(p, m_language), ZidiFont::monospaced(m.badge, QFont::Bold),
                                           {faded(accent, 0.24), accent, QMarginsF(6, 2, 6, 2), 0}, m_body));
    QLabel *title = zidiTextLabel(text(p.phaseTitleEN, p.phaseTitleTR), ZidiFont::system(m.title, QFont::DemiBold),
                                  token(ZidiGlassTokens::textPrimary), m_body);
    // The label's own text width is ignored, so a long phase title gives way to its neighbours
    // instead of widening the banner; 40 pixels remain as a floor.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setMinimumWidth(40);
    header->addWidget(title, 1);
    header->addSpacing(4);
    if (p.isRunning && p.targetBytes >= 1)
        header->addWidget(zidiTextLabel(ZidiByteFormatter::format(p.allocatedBytes) + QStringLiteral(" / ")
                                            + ZidiByteFormatter::format(p.targetBytes),
                                        ZidiFont::monospaced(m.bytes, QFont::DemiBold), token(ZidiGlassTokens::textSecondary),
                                        m_body));
    header->addWidget(zidiTextLabel(QString::number(percent(p.fractionCompleted)) + u'%',
                                    ZidiFont::monospaced(m.percent, QFont::Bold), accent, m_body));
    m_button = nullptr;
    // At most one button exists, and none when the callback for the current state is empty;
    // actionButton() is then null.
    if (p.isRunning && m_onCancel) {
        auto *cancel = new ZidiGlassButton(text(QStringLiteral("Cancel"), QStringLiteral("İptal")), m_body);
        cancel->setFont(ZidiFont::system(m.cancel, QFont::DemiBold));
        connect(cancel, &QAbstractButton::clicked, this, [this] { if (m_onCancel) m_onCancel(); });
        m_button = cancel;
    } else if (!p.isRunning && m_onDismiss) {
        auto *close = new ZidiSymbolButton(QStringLiteral("xmark"), 11, token(ZidiGlassTokens::textMuted), m_body); // symbol
        close->setToolTip(text(QStringLiteral("Close"), QStringLiteral("Kapat")));
        close->setAccessibleName(close->toolTip());
        connect(close, &QAbstractButton::clicked, this, [this] { if (m_onDismiss) m_onDismiss(); });
        m_button = close;
    }
    if (m_button)
        header->addWidget(m_button);
    column->addLayout(header);

    // Filled by position: height, track opacity, leading and trailing colour, minimum fill. A tiny
    // positive fraction therefore still shows 6 pixels.
    m_bar = new ZidiProgressTrack({m.bar, 0.10, faded(accent, 0.75), accent, 6}, m_body);
    m_bar->setFraction(shownFraction(p.fractionCompleted));
    column->addWidget(m_bar);

    const QString detail = text(p.detailEN, p.detailTR);
    if (!detail.isEmpty()) {
        QLabel *line = zidiTextLabel(detail, ZidiFont::monospaced(m.detail), token(ZidiGlassTokens::textSecondary), m_body);
        // The compact form wraps the detail and caps the label at two line spacings. The full form
        // keeps one line, cuts the text at 4000 pixels and ignores its width, so it cannot widen
        // the banner.
        if (m.detailLines > 1) {
            line->setWordWrap(true);
            line->setMaximumHeight(line->fontMetrics().lineSpacing() * m.detailLines);
        } else {
            line->setText(line->fontMetrics().elidedText(detail, Qt::ElideRight, 4000));
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        column->addWidget(line);
    }

    if (!m_compact) {
        auto *steps = new QWidget(m_body);
        auto *grid = new ZidiAdaptiveGridLayout(135, 6, 6, steps);
        const QStringList en = {QStringLiteral("1. Measure RAM"), QStringLiteral("2. Freeze Idle Apps"),
                                QStringLiteral("3. Swap Wave"), QStringLiteral("4. Release & Verify")};
        const QStringList tr = {QStringLiteral("1. Bellek Ölçümü"), QStringLiteral("2. Pasifleri Dondur"),
                                QStringLiteral("3. Swap Dalgası"), QStringLiteral("4. İade & Sonuç")};
        // Steps count from 1 as in stepState(), the lists from 0, hence i - 1 below.
        for (int i = 1; i <= 4; ++i) {
            const StepState state = stepState(p, i);
            const bool finished = state == StepState::finished || state == StepState::finishedCurrent;
            const bool current = state == StepState::current || state == StepState::finishedCurrent;
            const QColor color = finished ? token(ZidiGlassTokens::success)
                                          : current ? accent : token(ZidiGlassTokens::textMuted);
            // For finishedCurrent the choices differ: colour and symbol follow finished, while the
            // fill strength follows current (0.22).
            const qreal fill = current ? 0.22 : finished ? 0.14 : 0.06;
            auto *pill = new ZidiCapsuleBadge(text(en.at(i - 1), tr.at(i - 1)),
                                              ZidiFont::system(9.5, finished || current ? QFont::DemiBold : QFont::Normal),
                                              {faded(color, fill), color, QMarginsF(7, 3, 7, 3), 9.5}, steps);
            pill->setSymbol(finished ? QStringLiteral("checkmark.circle.fill") // symbol
                                     : current ? QStringLiteral("bolt.circle.fill") // symbol
                                               : QStringLiteral("circle")); // symbol
            pill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            grid->addWidget(pill);
        }
        column->addWidget(steps);
    }
    // The background belongs to this widget, not to the new children, so a changed accent needs
    // its own repaint.
    update();
}

void ZidiOffloadProgressBanner::paintEvent(QPaintEvent *)
{
    const Metrics &m = m_compact ? kCompact : kFull;
    const QColor accent = accentColor(m_progress);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ZidiGlassShape::fill(painter, QRectF(rect()), m.radius, faded(accent, 0.12));
    ZidiGlassShape::strokeInside(painter, QRectF(rect()), m.radius, faded(accent, 0.40));
}
