#pragma once

#include "VozoZododCore/Model/DictationHistoryItem.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QColor>
#include <QUuid>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class QWidget;
class ZidiGlassButton;
class ZidiTintedChip;

// One entry of the dictation history: date, language and engine chips,
// target application, statistics, the Raw/Copy/Insert/Delete buttons, the
// final text and, while open, the raw transcript. Every button reports the
// id this row was built for, never a position in the list: rows move under
// the pointer when a dictation arrives or the search changes. Texts from the
// dictation and application names are shown literally. GUI thread only.
class DictationHistoryRow final : public QWidget
{
    Q_OBJECT

public:
    DictationHistoryRow(const DictationHistoryItem &item, ZidiLanguage language, const QColor &accent,
                        QWidget *parent = nullptr);

    QUuid itemId() const { return m_item.id; }
    const DictationHistoryItem &item() const { return m_item; }
    void setItem(const DictationHistoryItem &item);
    void setLanguage(ZidiLanguage language);
    void setRawOpen(bool open);
    bool isRawOpen() const { return m_rawOpen; }

    // "12.0s · 1 w": one decimal for the seconds, whole words.
    static QString statisticsText(const DictationHistoryItem &item);
    // The date in the language's abbreviated date and short time forms.
    static QString dateText(const QDateTime &timestamp, ZidiLanguage language);

    ZidiGlassButton *rawButton() const { return m_raw; }
    ZidiGlassButton *copyButton() const { return m_copy; }
    ZidiGlassButton *insertButton() const { return m_insert; }
    ZidiGlassButton *deleteButton() const { return m_delete; }
    QLabel *finalTextLabel() const { return m_finalText; }
    QLabel *appLabel() const { return m_appName; }
    QWidget *rawBlock() const { return m_rawBlock; }

Q_SIGNALS:
    void rawToggleRequested(const QUuid &id);
    void copyRequested(const QUuid &id);
    void insertRequested(const QUuid &id);
    void deleteRequested(const QUuid &id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showItem();
    void retranslate();

    DictationHistoryItem m_item;
    ZidiLanguage m_language;
    QColor m_accent;
    bool m_rawOpen = false;

    QLabel *m_date = nullptr;
    ZidiTintedChip *m_languageChip = nullptr;
    ZidiTintedChip *m_engineChip = nullptr;
    QWidget *m_app = nullptr;
    QLabel *m_appName = nullptr;
    QLabel *m_statistics = nullptr;
    ZidiGlassButton *m_raw = nullptr;
    ZidiGlassButton *m_copy = nullptr;
    ZidiGlassButton *m_insert = nullptr;
    ZidiGlassButton *m_delete = nullptr;
    QLabel *m_finalText = nullptr;
    QWidget *m_rawBlock = nullptr;
    QLabel *m_rawHeading = nullptr;
    QLabel *m_rawText = nullptr;
};
