#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QToolButton>

#include <memory>

class ZidiLanguagePickerState;

// A small capsule (globe and the language's short code, "TR") whose menu
// offers to follow the system language or to use one of the supported
// languages, with a check on the one in effect. Choosing stores the
// preference and announces it (ZidiLanguage), then emits languageSelected;
// for the system row it emits the language the system resolves to. The host
// answers by showing that language and calling setLanguage(). The check
// marks are re-read from the stored preference each time the button shows
// and the menu opens. GUI thread only.
class ZidiLanguageMenuButton : public QToolButton
{
    Q_OBJECT

public:
    explicit ZidiLanguageMenuButton(ZidiLanguage language, QWidget *parent = nullptr);
    ~ZidiLanguageMenuButton() override;

    ZidiLanguage language() const { return m_language; }
    void setLanguage(ZidiLanguage language);
    bool isFollowingSystem() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void languageSelected(ZidiLanguage language);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildMenu();

    ZidiLanguage m_language;
    std::unique_ptr<ZidiLanguagePickerState> m_state;
};
