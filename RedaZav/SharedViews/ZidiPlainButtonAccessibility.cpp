/*
 * Gives assistive tools a button interface for QAbstractButton subclasses outside the four Qt
 * button classes tested in the factory. install() registers that factory with Qt, which calls it
 * when it needs an interface for an object. The wrapper keeps no copy of the button's state: each
 * query reads the button as it is then.
 */
#include "RedaZav/SharedViews/ZidiPlainButtonAccessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace {

class PlainButtonAccessible final : public QAccessibleWidget
{
public:
    explicit PlainButtonAccessible(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    // The cast holds because the constructor accepts nothing but a QAbstractButton.
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }

    // As Qt's buttons: a checkable one is read as a check box.
    QAccessible::Role role() const override
    {
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            // A name set by the caller wins over the button's text; with neither, the base class
            // answers.
            const QString name = widget()->accessibleName();
            if (!name.isEmpty())
                return name;
            if (!button()->text().isEmpty())
                return button()->text();
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button offers no press or toggle here, and doAction() refuses every action
        // for it.
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (!widget()->isEnabled())
            return;
        // Both names lead to the same click, which toggles a checkable button by itself.
        // animateClick() shows the button pressed first, so clicked is emitted shortly after this
        // call, not within it.
        if (actionName == pressAction() || actionName == toggleAction())
            button()->animateClick();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

// The class name is ignored; the object's own type decides. Null means this factory has no
// interface to offer, and Qt looks further.
QAccessibleInterface *plainButtonFactory(const QString &, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    // qobject_cast also matches subclasses, so a class derived from QPushButton is passed over
    // too.
    if (!button || qobject_cast<QPushButton *>(object) || qobject_cast<QToolButton *>(object)
        || qobject_cast<QCheckBox *>(object) || qobject_cast<QRadioButton *>(object))
        return nullptr;
    return new PlainButtonAccessible(button);
}

} // namespace

namespace ZidiPlainButtonAccessibility {

void install()
{
    // Qt keeps an object's interface once it is made, so a button that already has one is not
    // given this wrapper later.
    QAccessible::installFactory(plainButtonFactory);
}

} // namespace ZidiPlainButtonAccessibility
