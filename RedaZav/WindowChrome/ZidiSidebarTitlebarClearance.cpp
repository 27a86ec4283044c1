/*
 * Wraps one widget, taken over as a child, in a vertical layout whose top margin tracks the
 * followed metrics; with extraTop 8 and a clearance of 37 it is 45 pixels.
 */
#include "ZidiSidebarTitlebarClearance.h"

#include "RedaZav/WindowChrome/ZidiTitlebarMetricsStore.h"

#include <QVBoxLayout>

ZidiSidebarTitlebarClearance::ZidiSidebarTitlebarClearance(QWidget *content, qreal extraTop, QWidget *parent)
    : QWidget(parent), m_content(content), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (content) {
        content->setParent(this);
        m_layout->addWidget(content);
    }
    ZidiTitlebarMetricsStore::follow(this, [this, extraTop](const ZidiUnifiedTitlebarMetrics &metrics) {
        m_layout->setContentsMargins(0, qRound(extraTop + metrics.sidebarTopClearance), 0, 0);
    });
}
