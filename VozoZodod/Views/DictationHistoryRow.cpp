/*
 * Shows one dictation as a card and turns clicks on its buttons into signals that carry the
 * entry's id. The constructor builds the widgets with empty texts; showItem() then fills in what
 * depends on the entry, and retranslate() what depends on the language, the date included.
 * setItem(), setLanguage() and setRawOpen() return early when nothing changes, so a list can call
 * them freely on rows it reuses.
 */
#include "VozoZodod/Views/DictationHistoryRow.h"

#include "VozoZodod/Views/StudioTintedGlassButton.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/SharedViews/ZidiTintedChip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

using ZidiFont::TextStyle;

// A short tag in `color` on a rounded face of that colour; `fillAlpha` is the
// face's own opacity. The face takes the height of the row's line, with the
// corners of a one-line capsule.
ZidiTintedChip *chip(const QFont &font, const QColor &color, qreal fillAlpha, QWidget *parent)
{
    ZidiTintedChip::Style style;
    style.font = font;
    style.padding = {9, 3, 9, 3};
    // Integer arithmetic: a font 13 px high gives (13 + 4) / 2 = 8.
    style.cornerRadius = (QFontMetrics(font).height() + 4) / 2;
    // The colour may carry an alpha of its own, so that is divided out: for a fill of 0.16 and a
    // colour of alpha 0.8 the style gets 0.2, and 0.2 × 0.8 is 0.16 again. The colour's alpha must
    // not be zero.
    style.backgroundOpacity = fillAlpha / color.alphaF();
    auto *tag = new ZidiTintedChip(style, parent);
    tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    tag->setColor(color);
    return tag;
}

// For buttons that show a symbol and no caption; retranslate() gives them a tooltip and an
// accessible name instead.
ZidiGlassButton *iconButton(const QString &symbol, const QColor &color, QWidget *parent)
{
    auto *button = new StudioTintedGlassButton(QString(), color, parent);
    button->setSymbol(symbol);
    return button;
}

} // namespace

DictationHistoryRow::DictationHistoryRow(const DictationHistoryItem &item, ZidiLanguage language, const QColor &accent,
                                         QWidget *parent)
    : QWidget(parent), m_item(item), m_language(language), m_accent(accent)
{
    const QColor muted = zidiQColor(ZidiGlassTokens::textMuted);
    const QColor secondary = zidiQColor(ZidiGlassTokens::textSecondary);
    const QColor primary = zidiQColor(ZidiGlassTokens::textPrimary);
    const QFont caption2 = ZidiFont::style(TextStyle::caption2);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    m_date = zidiTextLabel(QString(), ZidiFont::monospacedStyle(TextStyle::caption2, QFont::Normal), muted, this);
    m_languageChip = chip(ZidiFont::monospaced(10, QFont::Bold), accent, 0.16, this);
    m_engineChip = chip(caption2, secondary, ZidiGlassTokens::surface2.alpha, this);

    m_app = new QWidget(this);
    auto *appLayout = new QHBoxLayout(m_app);
    appLayout->setContentsMargins(0, 0, 0, 0);
    appLayout->setSpacing(4);
    auto *appIcon = new QLabel(m_app);
    const QString appSymbol = QStringLiteral("macwindow");
    appIcon->setPixmap(ZidiSymbolIcon::pixmap(appSymbol, 11, secondary, devicePixelRatioF()));
    m_appName = zidiTextLabel(QString(), caption2, secondary, m_app);
    // A long application name gives way to the buttons.
    m_appName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The Ignored policy drops the label's own width hint, so this minimum keeps a little room for
    // the name on a crowded line.
    m_appName->setMinimumWidth(20);
    appLayout->addWidget(appIcon);
    appLayout->addWidget(m_appName, 1);

    QFont digits = caption2;
    m_statistics = zidiTextLabel(QString(), digits, muted, this);

    m_raw = new ZidiGlassButton(QString(), this);
    m_copy = new ZidiGlassButton(QString(), this);
    const QString copySymbol = QStringLiteral("doc.on.doc");
    m_copy->setSymbol(copySymbol);
    m_insert = iconButton(QStringLiteral("text.insert"), primary, this); // symbol
    m_delete = iconButton(QStringLiteral("trash"), zidiQColor(ZidiGlassTokens::danger), this); // symbol
    for (ZidiGlassButton *button : {m_raw, m_copy, m_insert, m_delete})
        button->setFont(ZidiFont::style(TextStyle::caption, QFont::Medium));

    top->addWidget(m_date);
    top->addWidget(m_languageChip);
    top->addWidget(m_engineChip);
    // The stretch factor gives the application the spare width while it is shown. When showItem()
    // hides it, the plain stretch after it keeps the buttons at the right edge.
    top->addWidget(m_app, 1);
    top->addStretch();
    top->addWidget(m_statistics);
    top->addWidget(m_raw);
    top->addWidget(m_copy);
    top->addWidget(m_insert);
    top->addWidget(m_delete);
    column->addLayout(top);

    m_finalText = zidiTextLabel(QString(), ZidiFont::system(13), primary, this);
    m_finalText->setWordWrap(true);
    m_finalText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wraps to the row's width, whatever the longest word.
    m_finalText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_finalText);

    auto *rawFrame = new QFrame(this);
    rawFrame->setObjectName(QStringLiteral("rawBlock"));
    // The id selector limits the dark ground to this frame; a bare rule would pass down to the
    // labels inside.
    rawFrame->setStyleSheet(QStringLiteral("#rawBlock { background: rgba(0,0,0,0.22); border-radius: 8px; }"));
    m_rawBlock = rawFrame;
    auto *rawLayout = new QVBoxLayout(m_rawBlock);
    rawLayout->setContentsMargins(8, 8, 8, 8);
    rawLayout->setSpacing(3);
    m_rawHeading =
        zidiTextLabel(QString(), ZidiFont::style(TextStyle::caption2, QFont::DemiBold), muted, m_rawBlock);
    m_rawText = zidiTextLabel(QString(), ZidiFont::style(TextStyle::caption), secondary, m_rawBlock);
    m_rawText->setWordWrap(true);
    m_rawText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_rawText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rawLayout->addWidget(m_rawHeading);
    rawLayout->addWidget(m_rawText);
    // Starts closed, in step with m_rawOpen. The explicit hide also keeps it closed when the row
    // itself is shown.
    m_rawBlock->hide();
    column->addWidget(m_rawBlock);

    // The lambdas read m_item.id at the click, so a row given another entry by setItem() reports
    // the new id.
    connect(m_raw, &QAbstractButton::clicked, this, [this] { Q_EMIT rawToggleRequested(m_item.id); });
    connect(m_copy, &QAbstractButton::clicked, this, [this] { Q_EMIT copyRequested(m_item.id); });
    connect(m_insert, &QAbstractButton::clicked, this, [this] { Q_EMIT insertRequested(m_item.id); });
    connect(m_delete, &QAbstractButton::clicked, this, [this] { Q_EMIT deleteRequested(m_item.id); });

    // Called directly and not through setItem(), which would return early because m_item already
    // equals the entry.
    showItem();
    retranslate();
}

void DictationHistoryRow::setItem(const DictationHistoryItem &item)
{
    if (item == m_item)
        return;
    m_item = item;
    showItem();
    // The date is written by retranslate(), so a new entry needs both calls.
    retranslate();
}

void DictationHistoryRow::setLanguage(ZidiLanguage language)
{
    if (language == m_language)
        return;
    m_language = language;
    retranslate();
}

void DictationHistoryRow::setRawOpen(bool open)
{
    if (open == m_rawOpen)
        return;
    m_rawOpen = open;
    // A closed row is not given its raw transcript until it opens; the comparison then replaces
    // what an earlier entry may have left.
    if (m_rawOpen && m_rawText->text() != m_item.rawText)
        m_rawText->setText(m_item.rawText);
    m_rawBlock->setVisible(m_rawOpen);
    retranslate();
}

QString DictationHistoryRow::statisticsText(const DictationHistoryItem &item)
{
    // asprintf() ignores the locale, so the decimal sign is a point in every language.
    return QString::asprintf("%.1fs · %d w", item.durationSeconds, item.wordCount());
}

QString DictationHistoryRow::dateText(const QDateTime &timestamp, ZidiLanguage language)
{
    const QLocale locale = language.locale();
    // Converted first because the day can differ: 23:30 UTC is 01:30 on the next day two hours
    // further east.
    const QDateTime local = timestamp.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

void DictationHistoryRow::showItem()
{
    m_languageChip->setText(shortTag(m_item.language));
    m_engineChip->setText(shortBadge(m_item.engine));
    // The name is optional, and one that is present may still be empty; either case hides icon and
    // label together.
    const bool hasApp = m_item.targetAppName && !m_item.targetAppName->isEmpty();
    m_app->setVisible(hasApp);
    m_appName->setText(hasApp ? *m_item.targetAppName : QString());
    m_appName->setToolTip(m_appName->text());
    m_statistics->setText(statisticsText(m_item));
    // When the two texts are equal, the Raw button would have nothing to reveal.
    m_raw->setVisible(m_item.rawText != m_item.finalText);
    m_finalText->setText(m_item.finalText);
    if (m_rawOpen)
        m_rawText->setText(m_item.rawText);
}

// Also writes texts that depend on the entry or on m_rawOpen, which is why each of the setters
// ends here.
void DictationHistoryRow::retranslate()
{
    const ZidiLanguage l = m_language;
    m_date->setText(dateText(m_item.timestamp, l));
    m_raw->setText(m_rawOpen ? zidiText(QStringLiteral("Hide Raw"), QStringLiteral("Ham Gizle"), l)
                             : zidiText(QStringLiteral("Raw"), QStringLiteral("Ham"), l));
    m_copy->setText(zidiText(QStringLiteral("Copy"), QStringLiteral("Kopyala"), l));
    const QString insertHelp =
        zidiText(QStringLiteral("Insert into frontmost app"), QStringLiteral("Öndeki uygulamaya yaz"), l);
    m_insert->setToolTip(insertHelp);
    m_insert->setAccessibleName(insertHelp);
    const QString deleteName = zidiText(QStringLiteral("Delete"), QStringLiteral("Sil"), l);
    m_delete->setToolTip(deleteName);
    m_delete->setAccessibleName(deleteName);
    m_rawHeading->setText(zidiText(QStringLiteral("Raw Transcript:"), QStringLiteral("Ham Transkript:"), l));
}

void DictationHistoryRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(rect());
    // The face comes first and the border over it, inside the edge, so the widget's rectangle cuts
    // nothing off.
    ZidiGlassShape::fill(painter, face, 10, zidiQColor(ZidiGlassTokens::surface1));
    ZidiGlassShape::strokeInside(painter, face, 10, zidiQColor(ZidiGlassTokens::borderSubtle));
}
