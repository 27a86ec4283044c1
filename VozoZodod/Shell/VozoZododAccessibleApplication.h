#pragma once

#include <QAccessibleObject>

class QWidget;

// The application as screen readers and voice control see it. Qt lists its
// windows but leaves popups out (a menu is reached from the widget that
// opened it); the tray panel is a popup opened from the tray icon, which
// has no widget, so it would be out of reach. Popups given to listPopup()
// are listed among the windows while they show, and their buttons can be
// read and pressed as the Studio's are.
class VozoZododAccessibleApplication final : public QAccessibleApplication
{
public:
    // Before the QApplication is made: Qt keeps the first interface it makes
    // for the application object.
    static void install();
    // `popup` is listed while it shows, for as long as it lives.
    static void listPopup(QWidget *popup);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

private:
    // The listed popups showing now, as interfaces.
    static QList<QAccessibleInterface *> shownPopups();
};
