/*
 * Draws the dictation pill by hand from a single State value and hosts its two round buttons. With
 * a view model, the connected signals re-read a whole snapshot and pass it to setState; without
 * one, the caller supplies states through setState. That method stores the state, then updates
 * tooltips, buttons, spinner and bar animation, and schedules a repaint. The paint methods only
 * read what is stored, apart from the cached background image that paintEvent rebuilds. Two timers
 * of motion run beside this: the bar easing and the spinner step, both repainting just their own
 * area.
 */
#include "VozoZodod/Shell/FloatingWaveformHUDView.h"

#include "VozoZodod/Shell/VozoZododHotkey.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QAbstractButton>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal horizontalPadding = 16;
constexpr qreal badgeSize = 40;
constexpr qreal columnSpacing = 14;
constexpr int buttonSize = 30;
constexpr int buttonSpacing = 8;
constexpr qreal topRowY = 20;
constexpr qreal stripHeight = 24;
// 20 + 24 + 5 = 49, so the preview line follows the strip when the row is moved or made taller.
constexpr qreal previewY = topRowY + stripHeight + 5;
constexpr qreal barWidth = 3;
constexpr qreal barSpacing = 2.5;
constexpr qreal minimumBarHeight = 5;
constexpr int barEaseMilliseconds = 80;
constexpr int spinnerSpokes = 12;

// Shared by updateSpinner and paintBadge, so the timer runs in exactly the states where spokes are
// drawn.
bool isBusy(const DictationStatus &status)
{
    return status.kind() == DictationStatus::Kind::transcribing || status.kind() == DictationStatus::Kind::polishing;
}

// A round HUD button: symbol on a filled circle, acting on the first click.
class HUDCircleButton final : public QAbstractButton
{
public:
    HUDCircleButton(QString symbol, qreal symbolSize, QColor face, QColor border, QColor symbolColor, QWidget *parent)
        : QAbstractButton(parent), m_symbol(std::move(symbol)), m_symbolSize(symbolSize), m_face(std::move(face)),
          m_border(std::move(border)), m_symbolColor(std::move(symbolColor))
    {
        // A click must not pull keyboard focus onto the button, since the text is meant for
        // another application.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(buttonSize, buttonSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_face);
        painter.drawEllipse(circle);
        // An invalid colour means no border; the Finish button passes a default QColor() for this.
        if (m_border.isValid())
            ZidiGlassShape::strokeInside(painter, circle, circle.width() / 2, m_border, 1);
        const QRectF glyph(0, 0, m_symbolSize, m_symbolSize);
        ZidiSymbolIcon::paint(painter, glyph.translated(circle.center() - glyph.center()), m_symbol, m_symbolColor);
    }
    // Limits clicks to the visible disc. With a 30 px button the radius is 15: the point (1, 1)
    // lies about 19.8 px from the centre (15, 15) and misses, although it is inside the widget's
    // square.
    bool hitButton(const QPoint &pos) const override
    {
        return QLineF(QPointF(pos), QRectF(rect()).center()).length() <= buttonSize / 2.0;
    }

private:
    QString m_symbol;
    qreal m_symbolSize;
    QColor m_face;
    QColor m_border;
    QColor m_symbolColor;
};

} // namespace

FloatingWaveformHUDView::FloatingWaveformHUDView(ZidiProductPalette palette, QWidget *parent)
    : QWidget(parent), m_palette(palette)
{
    setFixedSize(hudWidth, hudHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    QColor black(Qt::black);
    black.setAlphaF(0.9f);
    QColor white(Qt::white);
    white.setAlphaF(0.95f);
    const QString finishSymbol = QStringLiteral("checkmark");
    const QString cancelSymbol = QStringLiteral("xmark");
    m_finish = new HUDCircleButton(finishSymbol, 14, white, QColor(), black, this);
    m_cancel = new HUDCircleButton(cancelSymbol, 12, zidiQColor(ZidiGlassTokens::surface2),
                                   zidiQColor(ZidiGlassTokens::borderSubtle),
                                   zidiQColor(ZidiGlassTokens::textPrimary), this);
    connect(m_finish, &QAbstractButton::clicked, this, &FloatingWaveformHUDView::finishClicked);
    connect(m_cancel, &QAbstractButton::clicked, this, &FloatingWaveformHUDView::cancelClicked);

    m_barAnimation = new QVariantAnimation(this);
    m_barAnimation->setStartValue(0.0);
    m_barAnimation->setEndValue(1.0);
    m_barAnimation->setDuration(barEaseMilliseconds);
    m_barAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The animation only runs a 0 to 1 progress value; displayedBar turns it into a height for
    // each bar. One animation therefore eases them all, however many there are.
    connect(m_barAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_barProgress = value.toReal();
        update(waveformRect());
    });
    m_spinnerTimer = new QTimer(this);
    // Integer division gives 83 ms a step, so twelve steps make a turn of just under a second.
    m_spinnerTimer->setInterval(1000 / spinnerSpokes);
    connect(m_spinnerTimer, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % spinnerSpokes;
        update(QRectF(horizontalPadding, 22, badgeSize, badgeSize).toAlignedRect());
    });
    // Applies the default state once, so that tooltips, button positions and Finish's visibility
    // are right before a caller sets anything.
    setState(m_state);
}

FloatingWaveformHUDView::FloatingWaveformHUDView(VoiceStudioViewModel &viewModel, ZidiProductPalette palette,
                                                 QWidget *parent)
    : FloatingWaveformHUDView(palette, parent)
{
    // The refresh closure copies this pointer instead of capturing the reference parameter, which
    // ends with the constructor. The model must still be alive whenever showRefusal or a signal
    // runs the closure.
    auto *model = &viewModel;
    m_refresh = [this, model] {
        DictationStatus status = model->dictationStatus();
        // A refusal is displayed as an error only while no dictation is active; a running one
        // takes precedence. The stored message is not cleared here, so it would return once the
        // status became inactive.
        if (m_refusal && !status.isActive())
            status = DictationStatus::error(*m_refusal);
        setState({status, model->livePartialTranscript(), model->liveWaveformBars(), model->dictationElapsedSeconds(),
                  model->settings().language, model->language()});
    };
    for (const auto signal :
         {&VoiceStudioViewModel::dictationStatusChanged, &VoiceStudioViewModel::livePartialTranscriptChanged,
          &VoiceStudioViewModel::liveWaveformBarsChanged, &VoiceStudioViewModel::dictationElapsedSecondsChanged,
          &VoiceStudioViewModel::settingsChanged, &VoiceStudioViewModel::languageChanged})
        connect(model, signal, this, [this] { m_refresh(); });
    // The click may have made the panel, or the window under it, this
    // program's active window: the finish gives the text back to the
    // application the user was in.
    connect(this, &FloatingWaveformHUDView::finishClicked, model, &VoiceStudioViewModel::stopDictationAndFinalize);
    connect(this, &FloatingWaveformHUDView::cancelClicked, model, &VoiceStudioViewModel::cancelDictation);
    m_refresh();
}

// Passing nullopt removes the message. The panel's controller does so on show and hide, so an old
// refusal does not reappear after a later dictation. In a view built without a model m_refresh is
// empty: the message is stored but nothing on screen changes.
void FloatingWaveformHUDView::showRefusal(const std::optional<QString> &message)
{
    m_refusal = message;
    if (m_refresh)
        m_refresh();
}

FloatingWaveformHUDView::~FloatingWaveformHUDView() = default;

QAbstractButton *FloatingWaveformHUDView::finishButton() const
{
    return m_finish;
}

QAbstractButton *FloatingWaveformHUDView::cancelButton() const
{
    return m_cancel;
}

// Covers the strip that paintWaveform fills, using the same left edge and spacing. Ten bars take
// 10 * 3 + 9 * 2.5 = 52.5 px from x = 70, which toAlignedRect widens to 53 whole pixels. An empty
// list counts as one bar, which keeps the width from going negative.
QRect FloatingWaveformHUDView::waveformRect() const
{
    const qreal left = horizontalPadding + badgeSize + columnSpacing;
    const auto count = std::max<qsizetype>(m_state.bars.size(), 1);
    const qreal width = count * barWidth + (count - 1) * barSpacing;
    return QRectF(left, topRowY, width, stripHeight).toAlignedRect();
}

void FloatingWaveformHUDView::setState(const State &state)
{
    const bool barsChanged = state.bars != m_state.bars;
    // An identical state also gives false here and so repaints the whole view. A new field in
    // State that affects the drawing must be added to this comparison, or its change could go
    // unpainted when the bars change with it.
    const bool onlyBarsChanged = barsChanged && state.status == m_state.status
        && state.partialTranscript == m_state.partialTranscript && state.elapsedSeconds == m_state.elapsedSeconds
        && state.spokenLanguage == m_state.spokenLanguage && state.uiLanguage == m_state.uiLanguage;
    if (barsChanged) {
        // Must run before m_state is replaced, because displayedBar reads the old targets. The
        // heights go into a local list for the same reason: writing to m_barsFrom during the loop
        // would alter the values still being read. A bar that had no predecessor starts at its own
        // target and does not ease.
        QList<float> from;
        for (int i = 0; i < state.bars.size(); ++i)
            from.append(i < m_state.bars.size() ? displayedBar(i) : state.bars.at(i));
        m_barsFrom = from;
    }
    m_state = state;
    m_finish->setToolTip(zidiText(QStringLiteral("Finish & Insert"), QStringLiteral("Bitir ve Yaz"), state.uiLanguage)
                         + QStringLiteral(" (") + VozoZododHotkey::displayName() + QLatin1Char(')'));
    m_cancel->setToolTip(zidiText(QStringLiteral("Cancel (Esc)"), QStringLiteral("İptal (Esc)"), state.uiLanguage));
    setToolTip(state.status.message());
    layoutButtons();
    updateSpinner();
    // Restarting from the displayed heights avoids a jump when new levels arrive in the middle of
    // an ease. A bar caught at 0.4 on its way from 0.2 to 0.6 sets off from 0.4 towards the new
    // level.
    if (barsChanged && isVisible()) {
        m_barAnimation->stop();
        m_barProgress = 0;
        m_barAnimation->start();
    } else if (barsChanged) {
        // A hidden view skips the easing: progress 1 makes displayedBar return the targets
        // directly.
        m_barProgress = 1;
    }
    if (onlyBarsChanged)
        update(waveformRect());
    else
        update();
}

float FloatingWaveformHUDView::displayedBar(int index) const
{
    const float to = m_state.bars.value(index);
    const float from = m_barsFrom.value(index, to);
    return from + (to - from) * static_cast<float>(m_barProgress);
}

// Works from the right edge inwards. At a width of 520, Cancel sits at 520 - 16 - 30 = 474 and
// Finish at 474 - 8 - 30 = 436. Cancel keeps its place when Finish disappears, so it does not
// slide under the pointer; the painted text takes the freed space instead.
void FloatingWaveformHUDView::layoutButtons()
{
    const bool listening = m_state.status.kind() == DictationStatus::Kind::listening;
    const int top = (hudHeight - buttonSize) / 2;
    const int cancelX = hudWidth - static_cast<int>(horizontalPadding) - buttonSize;
    m_cancel->move(cancelX, top);
    m_finish->move(cancelX - buttonSpacing - buttonSize, top);
    m_finish->setVisible(listening);
}

void FloatingWaveformHUDView::updateSpinner()
{
    if (isBusy(m_state.status)) {
        // Calling start() on a running QTimer begins its interval again. Frequent state changes
        // would then keep postponing the tick and the spinner would stall.
        if (!m_spinnerTimer->isActive())
            m_spinnerTimer->start();
    } else {
        m_spinnerTimer->stop();
        m_spinnerStep = 0;
    }
}

QColor FloatingWaveformHUDView::statusColor(const DictationStatus &status, ZidiProductPalette palette)
{
    switch (status.kind()) {
    case DictationStatus::Kind::idle:
        return zidiQColor(ZidiGlassTokens::textSecondary);
    case DictationStatus::Kind::listening:
        return zidiQColor(palette.accentColor());
    case DictationStatus::Kind::transcribing:
        return zidiQColor(ZidiGlassTokens::warning);
    case DictationStatus::Kind::polishing:
        // Amber marks a polishing phase held up by another program, as opposed to work in
        // progress.
        return status.isWaitingForPreviousClipboard() ? zidiQColor(ZidiGlassTokens::warning) : QColor(92, 196, 255);
    case DictationStatus::Kind::injected:
        // A message on an inserted result means something went wrong beside it, so it is not
        // coloured as a plain success.
        return zidiQColor(status.message().isEmpty() ? ZidiGlassTokens::success : ZidiGlassTokens::warning);
    case DictationStatus::Kind::error:
        return zidiQColor(ZidiGlassTokens::danger);
    }
    return zidiQColor(ZidiGlassTokens::textSecondary);
}

// The first match wins, so the order of the checks is the order of importance. A non-blank
// transcript outranks all the per-status texts in the switch below, the error message included.
QString FloatingWaveformHUDView::previewText(const State &state)
{
    // The final text is on the clipboard, not where the user was typing:
    // that matters more than the text itself.
    if (state.status.isCopiedToClipboardOnly())
        return state.status.label(state.uiLanguage);
    // So does what went wrong beside an insertion (the user's clipboard lost).
    if (state.status.kind() == DictationStatus::Kind::injected && !state.status.message().isEmpty())
        return state.status.message();
    // And why the text has not gone in yet, when it waits on another program.
    if (state.status.isWaitingForPreviousClipboard())
        return zidiText(QStringLiteral("Waiting for the app holding your clipboard, to keep it…"),
                        QStringLiteral("Panonuzu korumak için onu tutan uygulama bekleniyor…"), state.uiLanguage);
    // A transcript of spaces only counts as empty and lets the status text through.
    const QString trimmed = state.partialTranscript.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    const ZidiLanguage language = state.uiLanguage;
    switch (state.status.kind()) {
    case DictationStatus::Kind::idle:
        return QStringLiteral("VozoZodod");
    case DictationStatus::Kind::listening:
        return zidiText(QStringLiteral("Speak now… Press %1 to finish or Esc to cancel"),
                        QStringLiteral("Konuşun… Bitirmek için %1, iptal için Esc"), language)
            .arg(VozoZododHotkey::displayName());
    case DictationStatus::Kind::transcribing:
        return zidiText(QStringLiteral("Transcribing audio locally…"), QStringLiteral("Ses yerel olarak çözümleniyor…"),
                        language);
    case DictationStatus::Kind::polishing:
        return zidiText(QStringLiteral("Cleaning & polishing text…"), QStringLiteral("Metin düzenleniyor…"), language);
    case DictationStatus::Kind::injected:
        return zidiText(QStringLiteral("Inserted into active app!"), QStringLiteral("Aktif uygulamaya yazıldı!"),
                        language);
    case DictationStatus::Kind::error:
        return state.status.message();
    }
    return {};
}

void FloatingWaveformHUDView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void FloatingWaveformHUDView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal ratio = painter.device()->devicePixelRatio();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The background is kept as an image and redrawn only when the size or pixel ratio changes;
    // 520 x 84 at ratio 1.5 needs 780 x 126 pixels. Colours are not part of this check, so a
    // palette that changed after construction would also have to reset m_ground.
    if (m_ground.size() != pixels || m_ground.devicePixelRatio() != ratio) {
        m_ground = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_ground.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels, and paintGround leaves the corners outside the
        // capsule untouched.
        m_ground.fill(Qt::transparent);
        QPainter ground(&m_ground);
        paintGround(ground);
    }
    painter.drawImage(QPointF(0, 0), m_ground);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBadge(painter);
    paintWaveform(painter);
    paintTopRow(painter);
    paintPreview(painter);
}

void FloatingWaveformHUDView::paintGround(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const auto stops = m_palette.groundStops();
    const auto withAlpha = [](const ZidiRgba &rgba, float alpha) {
        QColor color = zidiQColor(rgba);
        color.setAlphaF(alpha);
        return color;
    };
    QLinearGradient ground(bounds.topLeft(), bounds.bottomRight());
    ground.setColorAt(0, withAlpha(stops.topLeft, 0.95f));
    ground.setColorAt(0.5, withAlpha(stops.middle, 0.96f));
    ground.setColorAt(1, withAlpha(stops.bottomRight, 0.98f));
    painter.fillPath(ZidiGlassShape::capsule(bounds), ground);
    QColor border = zidiQColor(m_palette.accentColor());
    border.setAlphaF(0.55f);
    ZidiGlassShape::strokeInside(painter, bounds, bounds.height() / 2, border, 1.2);
}

void FloatingWaveformHUDView::paintBadge(QPainter &painter) const
{
    const QRectF badge(horizontalPadding, (hudHeight - badgeSize) / 2, badgeSize, badgeSize);
    const QColor color = statusColor(m_state.status, m_palette);
    QColor fill = color;
    // Scales the colour's own alpha instead of replacing it, so a translucent status colour stays
    // proportionally lighter.
    fill.setAlphaF(color.alphaF() * 0.24f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(badge);
    QColor ring = color;
    ring.setAlphaF(color.alphaF() * 0.7f);
    ZidiGlassShape::strokeInside(painter, badge, badgeSize / 2, ring, 1.5);

    if (isBusy(m_state.status)) {
        // Our own spinner: twelve spokes fading behind the leading one.
        painter.save();
        painter.translate(badge.center());
        for (int spoke = 0; spoke < spinnerSpokes; ++spoke) {
            // Counts the steps since a spoke was leading. At step 3, spoke 3 has age 0 and alpha
            // 1, spoke 2 has age 1 and alpha about 0.94, and spoke 4 has age 11 and alpha about
            // 0.31. Adding twelve first keeps the left side positive, as C++ would give a negative
            // remainder.
            const int age = (spinnerSpokes + m_spinnerStep - spoke) % spinnerSpokes;
            QColor white(Qt::white);
            white.setAlphaF(1.0f - 0.75f * static_cast<float>(age) / spinnerSpokes);
            painter.setPen(QPen(white, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -4), QPointF(0, -7.5));
            // Rotations add up, 30 degrees a spoke, so the same upward line is drawn around the
            // circle. The surrounding save and restore also undo the shift to the badge centre.
            painter.rotate(360.0 / spinnerSpokes);
        }
        painter.restore();
        return;
    }
    QString symbol = QStringLiteral("waveform.and.mic");
    // The clipboard-only case comes first because it may also match a later test. A message on any
    // status other than error still brings up the warning triangle.
    if (m_state.status.isCopiedToClipboardOnly())
        symbol = QStringLiteral("doc.on.clipboard");
    else if (m_state.status.kind() == DictationStatus::Kind::injected && m_state.status.message().isEmpty())
        symbol = QStringLiteral("checkmark");
    else if (m_state.status.kind() == DictationStatus::Kind::error || !m_state.status.message().isEmpty())
        symbol = QStringLiteral("exclamationmark.triangle.fill");
    const QRectF glyph(0, 0, 18, 18);
    ZidiSymbolIcon::paint(painter, glyph.translated(badge.center() - glyph.center()), symbol, color);
}

void FloatingWaveformHUDView::paintWaveform(QPainter &painter) const
{
    const QColor accent = zidiQColor(m_palette.accentColor());
    const qreal centreY = topRowY + stripHeight / 2;
    qreal x = horizontalPadding + badgeSize + columnSpacing;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < m_state.bars.size(); ++i) {
        // Keeps silence visible and loud input inside the strip: a level of 0.1 gives 2.4 px and
        // is raised to 5, 0.5 gives 12, and 1.5 gives 36 and is cut to 24.
        const qreal height = std::clamp<qreal>(displayedBar(i) * stripHeight, minimumBarHeight, stripHeight);
        const QRectF bar(x, centreY - height / 2, barWidth, height);
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        fill.setColorAt(0, Qt::white);
        fill.setColorAt(1, accent);
        painter.setBrush(fill);
        painter.drawRoundedRect(bar, 1.5, 1.5);
        x += barWidth + barSpacing;
    }
}

void FloatingWaveformHUDView::paintTopRow(QPainter &painter) const
{
    // isVisibleTo answers for the button within this view, even while the view itself is hidden,
    // which isVisible would not. With Cancel at 474 and Finish at 436, the row ends at 422 while
    // Finish shows and at 460 otherwise.
    const qreal right = (m_finish->isVisibleTo(this) ? m_finish->x() : m_cancel->x()) - columnSpacing;
    const QRectF row(0, topRowY, right, stripHeight);

    const QFont timeFont = ZidiFont::monospaced(11.5, QFont::DemiBold);
    const QString elapsed = VoiceTextProcessor::formatClockTimestamp(m_state.elapsedSeconds);
    // The row is laid out from the right: the clock is measured first and the language badge ends
    // 8 px to its left, so a longer time pushes the badge over instead of overlapping it.
    const qreal timeWidth = QFontMetricsF(timeFont).horizontalAdvance(elapsed);
    painter.setFont(timeFont);
    painter.setPen(zidiQColor(ZidiGlassTokens::textPrimary));
    painter.drawText(QRectF(right - timeWidth, row.top(), timeWidth, row.height()), Qt::AlignVCenter | Qt::AlignRight,
                     elapsed);

    QString code = QStringLiteral("AUTO");
    if (m_state.spokenLanguage == VoiceLanguageMode::turkish)
        code = QStringLiteral("TR");
    else if (m_state.spokenLanguage == VoiceLanguageMode::english)
        code = QStringLiteral("EN");
    const QFont codeFont = ZidiFont::monospaced(10, QFont::Bold);
    const QFontMetricsF codeMetrics(codeFont);
    // This local hides the file-wide badgeSize within the method. The text gets 6 px of room on
    // either side and 2 px above and below.
    const QSizeF badgeSize(codeMetrics.horizontalAdvance(code) + 12, codeMetrics.height() + 4);
    const QRectF badge(right - timeWidth - 8 - badgeSize.width(), row.center().y() - badgeSize.height() / 2,
                       badgeSize.width(), badgeSize.height());
    const QColor accent = zidiQColor(m_palette.accentColor());
    QColor badgeFill = accent;
    badgeFill.setAlphaF(0.18f);
    painter.fillPath(ZidiGlassShape::capsule(badge), badgeFill);
    painter.setFont(codeFont);
    painter.setPen(accent);
    painter.drawText(badge, Qt::AlignCenter, code);
}

void FloatingWaveformHUDView::paintPreview(QPainter &painter) const
{
    const qreal left = horizontalPadding + badgeSize + columnSpacing;
    // Must match the right edge in paintTopRow, or the preview would run under the buttons or end
    // short of the clock.
    const qreal right = (m_finish->isVisibleTo(this) ? m_finish->x() : m_cancel->x()) - columnSpacing;
    const QFont font = ZidiFont::system(12, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QRectF line(left, previewY, right - left, metrics.height());
    // Live text keeps its newest words; an error or a notice its start,
    // which says what went wrong (the whole message is the view's tooltip).
    const bool error = previewText(m_state) == m_state.status.message() && !m_state.status.message().isEmpty();
    // The flag is true for any status message being shown, notices included, and not just for the
    // error status. Eliding on the left drops the oldest words, so fresh speech stays readable as
    // the transcript grows.
    const QString text = metrics.elidedText(previewText(m_state), error ? Qt::ElideRight : Qt::ElideLeft, line.width());
    painter.setFont(font);
    painter.setPen(zidiQColor(m_state.partialTranscript.isEmpty() ? ZidiGlassTokens::textSecondary
                                                                   : ZidiGlassTokens::textPrimary));
    painter.drawText(line, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}
