#pragma once

#include <QAbstractButton>

// One chip of the permissions bar: a check mark on success green when the
// permission is granted, an exclamation mark on warning amber when it is
// not, then the title; a capsule of that tint at 14 % with a 42 % border.
// It stays a live button in both states (a click asks again). Its
// accessible name says the state, since the colour alone does not.
// GUI thread only.
class PermissionChipButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PermissionChipButton(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setGranted(bool granted);
    // The granted/missing words of the accessible name, in the view's language.
    void setStateWords(const QString &granted, const QString &missing);
    bool isGranted() const { return m_granted; }
    QColor tint() const;
    QString symbolName() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateAccessibleName();

    bool m_granted = false;
    QString m_grantedWord;
    QString m_missingWord;
};
