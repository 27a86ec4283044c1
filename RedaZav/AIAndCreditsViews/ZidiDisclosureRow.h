#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

// A disclosure row of the credits views: a chevron (right when closed, down
// when open), the row's text, optionally a trailing text at the far end; the
// whole row is the hit area. Its owner flips it with setOpen(). GUI thread.
class ZidiDisclosureRow : public QAbstractButton
{
    Q_OBJECT

public:
    // Text in 11 px medium, textSecondary, until setTextLook().
    ZidiDisclosureRow(qreal chevronSize, int spacing, const QColor &chevronColor, QWidget *parent = nullptr);

    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    void setTextLook(const QFont &font, const QColor &color);
    // Shown right-aligned in `font` and textSecondary; empty for none.
    void setTrailingText(const QString &text, const QFont &font);
    QString trailingText() const { return m_trailingText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int trailingWidth() const;

    qreal m_chevronSize;
    int m_spacing;
    QColor m_chevronColor;
    QColor m_textColor;
    QString m_trailingText;
    QFont m_trailingFont;
    bool m_open = false;
};
