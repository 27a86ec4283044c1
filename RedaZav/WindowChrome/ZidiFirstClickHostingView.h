#pragma once

#include <QWidget>

// A container for a floating window's content that acts on the first click
// even while its window is not active. X11 delivers that click to the widget
// anyway, so it is a plain container; it exists so content written for the
// suite's panels has the same host everywhere.
class ZidiFirstClickHostingView : public QWidget
{
    Q_OBJECT

public:
    explicit ZidiFirstClickHostingView(QWidget *parent = nullptr) : QWidget(parent) {}
};
