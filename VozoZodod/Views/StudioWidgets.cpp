/*
 * Builds and colours the stock Qt controls for a dark window. Some functions return a new widget,
 * one recolours an existing tree, and the rest look up text or a locale. No state is kept between
 * calls. New widgets belong to the parent passed in, and the caller places them. Colours go
 * through palettes so that children inherit them; the symbol button alone has a style sheet, which
 * reaches no other control.
 */
#include "VozoZodod/Views/StudioWidgets.h"

#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace StudioWidgets {

QString text(const char *english, const char *turkish, ZidiLanguage language)
{
    return zidiText(QString::fromUtf8(english), QString::fromUtf8(turkish), language);
}

// Starts from the root's present palette, so roles not named here keep their colours. Children
// inherit the result unless they carry a colour of their own for a role.
void applyControlColors(QWidget *root, const QColor &accent)
{
    QPalette colors = root->palette();
    const QColor text = zidiQColor(ZidiGlassTokens::textPrimary);
    // Opaque dark tones: the stock styles paint fields and menus without
    // blending, so glass fractions of white would look grey on light themes.
    const QColor field(0x5c, 0x46, 0x4b);
    const QColor button(0x4a, 0x38, 0x3c);
    // Both groups get the same colours, so the controls do not change when the window loses the
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colors.setColor(group, QPalette::WindowText, text);
        colors.setColor(group, QPalette::Text, text);
        colors.setColor(group, QPalette::ButtonText, text);
        colors.setColor(group, QPalette::Base, field);
        colors.setColor(group, QPalette::AlternateBase, button);
        colors.setColor(group, QPalette::Window, field);
        colors.setColor(group, QPalette::Button, button);
        colors.setColor(group, QPalette::Highlight, accent);
        colors.setColor(group, QPalette::HighlightedText, Qt::white);
        colors.setColor(group, QPalette::PlaceholderText, zidiQColor(ZidiGlassTokens::textMuted));
        colors.setColor(group, QPalette::ToolTipBase, field);
        colors.setColor(group, QPalette::ToolTipText, text);
    }
    const QColor muted = zidiQColor(ZidiGlassTokens::textMuted);
    colors.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    colors.setColor(QPalette::Disabled, QPalette::Text, muted);
    colors.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    // A factor of 120 divides the brightness by 1.2: the field's strongest channel, 92, drops to
    // about 77, which sets a disabled field apart from an enabled one.
    colors.setColor(QPalette::Disabled, QPalette::Base, field.darker(120));
    colors.setColor(QPalette::Disabled, QPalette::Button, button.darker(130));
    colors.setColor(QPalette::Disabled, QPalette::Window, field);
    root->setPalette(colors);
}

QLocale locale(ZidiLanguage language)
{
    return QLocale(language.rawValue());
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    // The frame has no shape of its own: the line is its background, filled with the Window colour
    // set below. Without the fill nothing would be drawn.
    line->setAutoFillBackground(true);
    QPalette colors = line->palette();
    colors.setColor(QPalette::Window, zidiQColor(ZidiGlassTokens::borderSubtle));
    line->setPalette(colors);
    return line;
}

QScrollArea *transparentScrollArea(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is why the horizontal bar can be off.
    // Content with a larger minimum width is cut at the side.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    // Palettes, not a style sheet: a sheet would restyle every control inside.
    area->setAutoFillBackground(false);
    QPalette colors = area->palette();
    // A scroll area turns on the background fill of the widget it is given, so this inherited
    // transparent colour is what lets the ground through. Content with an opaque Window colour of
    // its own would cover it.
    colors.setColor(QPalette::Window, Qt::transparent);
    area->setPalette(colors);
    area->viewport()->setPalette(colors);
    return area;
}

// The caller must set the accessible name and the tooltip, as the button has no text to stand in
// for them.
QToolButton *symbolButton(const QString &symbolName, const QColor &color, int iconSize, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(ZidiSymbolIcon::icon(symbolName, color));
    button->setIconSize(QSize(iconSize, iconSize));
    // Never squeezed below its icon by a long neighbour.
    button->setFixedSize(iconSize + 6, iconSize + 6);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    // Padding of 2 and a focus border of 1 on both sides use up the 6 pixels added to the icon: a
    // 16-pixel icon gets a 22-pixel button.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"
                                         "QToolButton:focus { border: 1px solid rgba(255,255,255,0.5);"
                                         " border-radius: 4px; }"));
    return button;
}

// Returns before the user answers. The box deletes itself on closing, so a caller that keeps the
// pointer needs a guarded one. `onConfirmed` must hold a function, as it is called unchecked.
QMessageBox *confirm(QWidget *parent, const QString &question, const QString &actionText, ZidiLanguage language,
                     std::function<void()> onConfirmed, ConfirmFocus focus)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("VozoZodod"), question, QMessageBox::NoButton,
                                parent);
    // The automatic format would render a question that quotes text with HTML tags as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The application's own colours, not the tab's dark ones.
    box->setPalette(QPalette());
    QPushButton *action = box->addButton(actionText, QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(zidiText(QStringLiteral("Cancel"), QStringLiteral("Vazgeç"), language),
                                         QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(action, &QPushButton::clicked, box, [onConfirmed = std::move(onConfirmed)] { onConfirmed(); });
    if (focus == ConfirmFocus::leave) {
        // Window managers give a new window the focus whatever it asks for
        // at map time; one that takes no focus at all is only clicked. A
        // modal box would be made active by the toolkit itself.
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        // Must come before show(): changing a window flag hides a window that is already visible.
        box->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        box->show();
        return box;
    }
    // open() makes the box modal to the parent's window but still returns at once.
    box->open();
    return box;
}

} // namespace StudioWidgets
