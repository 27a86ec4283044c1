#pragma once

#include "RedaZav/SharedViews/ZidiGlassButton.h"

// The suite's glass button with its text and symbol in another colour (the
// history rows' Delete is drawn in the danger colour). GUI thread only.
class StudioTintedGlassButton final : public ZidiGlassButton
{
    Q_OBJECT

public:
    StudioTintedGlassButton(const QString &text, const QColor &foreground, QWidget *parent = nullptr)
        : ZidiGlassButton(text, parent), m_foreground(foreground)
    {
    }

protected:
    QColor foreground() const override { return m_foreground; }

private:
    QColor m_foreground;
};
