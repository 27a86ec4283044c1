#pragma once

#include <QWidget>

class QLabel;

// The floating capsule that confirms an action or reports a failure: a
// check in the success colour (or, for an error, a warning triangle in the
// warning colour) and the message in white medium 12 px text, word-wrapped,
// on black at 84 % with a subtle border and a soft shadow. The message is
// shown as plain text, never interpreted as markup (it may carry server
// errors and file names). The banner has no timer: its owner shows, places
// and removes it. The shadow is drawn inside the widget's margins
// (shadowMargins()), so place the widget that much outside the capsule.
// GUI thread only.
class ZidiToastBanner : public QWidget
{
    Q_OBJECT

public:
    ZidiToastBanner(const QString &message, bool isError, QWidget *parent = nullptr);

    QString message() const;
    bool isError() const { return m_isError; }
    void setMessage(const QString &message, bool isError);

    // Room around the capsule for its shadow.
    static QMargins shadowMargins();

    // One line when the message fits in `maximumTextWidth` (380 by default),
    // else wrapped at that width.
    void setMaximumTextWidth(int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateIcon();

    // Width and height around the text: shadow, padding, icon and spacing.
    QSize chrome() const;

    bool m_isError = false;
    int m_maximumTextWidth = 380;
    QLabel *m_icon;
    QLabel *m_text;
};
