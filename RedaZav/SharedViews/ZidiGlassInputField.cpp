/*
 * Restyles an existing line edit from outside, without a subclass. Font, palette and text margins
 * are set once, while an event filter paints the glass anew at each paint event. The line edit
 * then draws its text over that glass, which stays visible because the frame is off and the base
 * colour is transparent.
 */
#include "ZidiGlassInputField.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace {

// Paints the glass under the field's own text: a paint event reaches this
// filter before the line edit paints over it.
class GlassBackground : public QObject
{
public:
    // The field is the filter's parent and deletes it, so m_field is a plain pointer that owns
    // nothing.
    GlassBackground(QLineEdit *field, qreal cornerRadius)
        : QObject(field)
        , m_field(field)
        , m_cornerRadius(cornerRadius)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_field && event->type() == QEvent::Paint) {
            // This painter ends with the block, before the line edit opens its own; a widget can
            // have only one active painter at a time.
            QPainter painter(m_field);
            const QRectF face(m_field->rect());
            ZidiGlassShape::fill(painter, face, m_cornerRadius, zidiQColor(ZidiGlassTokens::surface2));
            ZidiGlassShape::strokeInside(painter, face, m_cornerRadius, zidiQColor(ZidiGlassTokens::borderSubtle));
        }
        // False lets the event go on to the field; true for a paint event would leave glass
        // without text.
        return false;
    }

private:
    QLineEdit *m_field;
    qreal m_cornerRadius;
};

} // namespace

void zidiGlassInputField(QLineEdit *field, qreal cornerRadius, qreal horizontalPadding, qreal verticalPadding)
{
    field->setFrame(false);
    field->setAttribute(Qt::WA_TranslucentBackground);
    field->setFont(ZidiFont::system(12.5));
    QPalette colors = field->palette();
    // An opaque base would cover the glass the filter has just painted.
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, zidiQColor(ZidiGlassTokens::textPrimary));
    colors.setColor(QPalette::PlaceholderText, zidiQColor(ZidiGlassTokens::textMuted));
    colors.setColor(QPalette::Highlight, zidiQColor(ZidiGlassTokens::surface3));
    colors.setColor(QPalette::HighlightedText, zidiQColor(ZidiGlassTokens::textPrimary));
    field->setPalette(colors);
    const int h = static_cast<int>(std::round(horizontalPadding));
    const int v = static_cast<int>(std::round(verticalPadding));
    field->setTextMargins(h, v, h, v);
    // Call this once per field: each call adds another filter, which would paint one more layer of
    // glass.
    field->installEventFilter(new GlassBackground(field, cornerRadius));
}
