#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class ZidiLanguagePickerState;

// The language choice as a drop-down with an optional title: the system row
// ("System Language (English)"), a divider, then every supported language
// by English name. Choices behave as in ZidiLanguageMenuButton and end in
// languageSelected. Without its title the drop-down keeps between 190 and
// 260 pixels wide. The selection is re-read from the stored preference each
// time the picker shows; showing it never stores anything. GUI thread only.
class ZidiLanguagePicker : public QWidget
{
    Q_OBJECT

public:
    // An empty title means "Language" / "Dil" in `language`.
    ZidiLanguagePicker(const QString &title, ZidiLanguage language, bool showTitle, QWidget *parent = nullptr);
    ~ZidiLanguagePicker() override;

    ZidiLanguage language() const { return m_language; }
    void setLanguage(ZidiLanguage language);
    bool isFollowingSystem() const;
    QComboBox *comboBox() const { return m_combo; }
    QString title() const { return m_title; }

Q_SIGNALS:
    void languageSelected(ZidiLanguage language);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fill();
    void selectCurrent();
    void choose(int index);

    QString m_title;
    ZidiLanguage m_language;
    std::unique_ptr<ZidiLanguagePickerState> m_state;
    QLabel *m_label;
    QComboBox *m_combo;
};
