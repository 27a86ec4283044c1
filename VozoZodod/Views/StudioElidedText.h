#pragma once

#include <QString>
#include <QWidget>

// Plain text wrapped to the widget's width and cut to at most `maximumLines`
// lines, the last one ending in "…" when text is left over. A QLabel has no
// line limit, so this lays the text out itself with QTextLayout; a line
// breaks between words and, where a word is longer than the line, inside it.
// Only the start of a very long text is laid out: two lines never need more.
// Assistive technologies read it as a label named by the whole text.
// GUI thread only.
class StudioElidedText final : public QWidget
{
    Q_OBJECT
    Q_CLASSINFO("ZidiAccessibleRole", "label")

public:
    explicit StudioElidedText(int maximumLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setTextColor(const QColor &color);
    QColor textColor() const { return m_color; }

    // The lines as drawn at `width`, the last one elided when cut.
    QStringList displayedLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int m_maximumLines;
    QString m_text;
    QColor m_color;
};
