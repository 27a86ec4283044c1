#pragma once

#include "RedaZav/Versions/ZidiAppVersion.h"

#include <QWidget>

// The small capsule that shows an app's version: "v1.4.0", or with the build
// number "v1.4.0 (27)", in 10-pixel semibold monospaced text on a glass
// surface. GUI thread only.
class ZidiVersionBadge : public QWidget
{
    Q_OBJECT

public:
    explicit ZidiVersionBadge(const ZidiAppVersion &version, bool showBuild = false, QWidget *parent = nullptr);

    ZidiAppVersion version() const { return m_version; }
    bool showBuild() const { return m_showBuild; }
    // What the badge shows: the detailed form with the build, else the tag.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ZidiAppVersion m_version;
    bool m_showBuild = false;
};
