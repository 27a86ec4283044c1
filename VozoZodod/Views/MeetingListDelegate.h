#pragma once

#include "RedaZav/Palette/ZidiProductPalette.h"

#include <QStyledItemDelegate>

// Draws one row of the saved-meetings list: a rounded card with the title
// (a red dot before a live one), the start date and the duration; the
// selected row in the accent colour. Reads the item's roles below; the
// title is plain text whatever it holds. GUI thread only.
class MeetingListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum Role {
        meetingIDRole = Qt::UserRole,
        isLiveRole,
        dateTextRole,
        durationTextRole,
    };

    explicit MeetingListDelegate(ZidiProductPalette palette, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    ZidiProductPalette m_palette;
};
