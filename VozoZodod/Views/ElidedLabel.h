#pragma once

#include <QWidget>

// One line of plain text cut with an ellipsis where it does not fit; the
// whole text is in the tooltip and the accessible name, and assistive
// technologies read it as a label. For texts that may be as long as a user or
// a file makes them (paths, dictionary patterns, meeting titles from links).
// GUI thread only.
class ElidedLabel : public QWidget
{
    Q_OBJECT
    Q_CLASSINFO("ZidiAccessibleRole", "label")

public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The text as drawn at the current width.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Qt::TextElideMode m_mode;
    QString m_text;
    // The measured width of the text's start; -1 until asked after a change.
    mutable int m_textWidth = -1;
};
