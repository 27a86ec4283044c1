/*
 * Builds a feedback button in one of two looks and sends its click to the feedback web page. Text,
 * tooltip, font and size policy are chosen once in the constructor from the style and language.
 * The overridden look methods give their own values for the compact icon and hand the labelled
 * pill back to ZidiGlassButton. A click passes the stored arguments to
 * ZidiFeedbackService::openInBrowser, which works out the address anew each time.
 */
#include "ZidiFeedbackButton.h"

#include "RedaZav/Feedback/ZidiFeedbackDesktop.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

ZidiFeedbackButton::ZidiFeedbackButton(const QString &appName, const ZidiAppVersion &version, ZidiFeedbackKind kind,
                                       ZidiLanguage language, ZidiFeedbackButtonStyle style,
                                       const std::optional<QString> &baseURL, QWidget *parent)
    : ZidiGlassButton(QString(), parent)
    , m_appName(appName)
    , m_version(version)
    , m_kind(kind)
    , m_language(language)
    , m_style(style)
    , m_baseURL(baseURL)
{
    setSymbol(QStringLiteral("bubble.left.and.exclamationmark.bubble.right"));
    setToolTip(helpText(language));
    if (style == ZidiFeedbackButtonStyle::labeledPill) {
        setText(zidiText(QStringLiteral("Send Feedback & Ideas"), QStringLiteral("Geri Bildirim & Fikir Gönder"), language));
        setFont(ZidiFont::style(ZidiFont::TextStyle::caption, QFont::Medium));
    } else {
        setFont(ZidiFont::system(10, QFont::DemiBold));
        // No text is set for this style, so the help sentence gives assistive technology a name
        // for the button.
        setAccessibleName(helpText(language));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // With the button as context object the connection ends with it, so the lambda never reads
    // members of a destroyed button.
    connect(this, &QAbstractButton::clicked, this, [this] {
        ZidiFeedbackService::openInBrowser(m_appName, m_version, m_kind, m_language, m_baseURL);
    });
}

QString ZidiFeedbackButton::helpText(ZidiLanguage language)
{
    return zidiText(QStringLiteral("Listening to you — Report a bug or share an idea"),
                    QStringLiteral("Sizi dinliyoruz — Hata bildir veya fikir paylaş"), language);
}

QMarginsF ZidiFeedbackButton::padding() const
{
    return m_style == ZidiFeedbackButtonStyle::compactIcon ? QMarginsF(6.5, 3, 6.5, 3) : ZidiGlassButton::padding();
}

qreal ZidiFeedbackButton::cornerRadius() const
{
    // Half the height gives fully round ends: a button 20 high gets a radius of 10.
    return m_style == ZidiFeedbackButtonStyle::compactIcon ? height() / 2.0 : ZidiGlassButton::cornerRadius();
}

QColor ZidiFeedbackButton::foreground() const
{
    return m_style == ZidiFeedbackButtonStyle::compactIcon ? zidiQColor(ZidiGlassTokens::textSecondary)
                                                           : ZidiGlassButton::foreground();
}

void ZidiFeedbackButton::paintFace(QPainter &painter, const QRectF &face)
{
    if (m_style != ZidiFeedbackButtonStyle::compactIcon) {
        ZidiGlassButton::paintFace(painter, face);
        return;
    }
    // The fill goes first so that the border stays visible on top of it.
    ZidiGlassShape::fill(painter, face, face.height() / 2, zidiQColor(ZidiGlassTokens::surface2));
    ZidiGlassShape::strokeInside(painter, face, face.height() / 2, zidiQColor(ZidiGlassTokens::borderSubtle));
}
