#pragma once

#include <QAbstractButton>
#include <QColor>

// One tab button of the Studio header: symbol and title in 12 px, semibold
// and white on the accent at 28 % with a 72 % accent border when selected,
// medium and secondary on surface1 with a subtle border otherwise; padded
// 11 × 7 in a rounded rectangle of radius 9. Checkable: the header keeps
// the four in an exclusive group. The focus ring shows only while the focus
// came from the keyboard (Tab, Backtab, a shortcut): a click takes the focus
// without a ring, so a ring never sits on one tab while another is selected
// by the mouse. GUI thread only.
class StudioTabButton final : public QAbstractButton
{
    Q_OBJECT

public:
    StudioTabButton(const QString &symbol, const QColor &accent, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    bool showsFocusRing() const { return hasFocus() && m_keyboardFocus; }
    QSize sizeHint() const override;
    // A narrow tab leaves out its symbol first, then the end of its title;
    // the selected tab keeps room for its whole title in the wider weight it
    // is drawn in, without the symbol.
    QSize minimumSizeHint() const override;
    // The title as drawn at the current width, and whether the symbol is.
    QString displayedText() const;
    bool drawsSymbol() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void focusInEvent(QFocusEvent *event) override;

private:
    QFont labelFont() const;
    // What fits at the current width: the symbol, the title (elided when
    // even without the symbol it does not fit).
    struct Shown
    {
        bool symbol;
        QString text;
    };
    Shown shown() const;

    QString m_symbol;
    QColor m_accent;
    bool m_keyboardFocus = false;
};
