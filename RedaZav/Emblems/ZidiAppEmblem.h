#pragma once

#include "RedaZav/Identity/ZidiAppIdentity.h"

#include <QWidget>

// One application's emblem in a square of `size` points, drawn from the
// renderer's image at scale 2. A template emblem is painted in the text
// colour; otherwise in its own white-glass colours.
class ZidiAppEmblem : public QWidget
{
    Q_OBJECT

public:
    ZidiAppEmblem(ZidiAppIdentity app, qreal size, bool asTemplate, QWidget *parent = nullptr);

    ZidiAppIdentity app() const { return m_app; }
    qreal emblemSize() const { return m_size; }
    bool isTemplate() const { return m_asTemplate; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ZidiAppIdentity m_app;
    qreal m_size;
    bool m_asTemplate;
};
