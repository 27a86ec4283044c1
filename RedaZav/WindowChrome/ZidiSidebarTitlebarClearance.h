#pragma once

#include <QWidget>

class QVBoxLayout;

// A sidebar's content pushed below the window buttons: top padding is
// `extraTop` plus the nearest title-bar store's sidebar clearance.
class ZidiSidebarTitlebarClearance : public QWidget
{
    Q_OBJECT

public:
    explicit ZidiSidebarTitlebarClearance(QWidget *content, qreal extraTop = 0, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
    QVBoxLayout *m_layout;
};
