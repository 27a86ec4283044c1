#pragma once

#include "RedaZav/AIAndCreditsViews/ZidiUnifiedModelRowItem.h"
#include "RedaZav/AIClient/ZidiAIConfig.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QColor>
#include <QListView>

#include <functional>

class ZidiAIModelListModel;

// The all-models list of the AI settings card: rows painted by a delegate
// (nothing made per row; only the rows on screen are measured and painted),
// catalog texts drawn as plain text. A click on a row, or Return, Enter or
// Space on the current row (arrows move it), calls `onTap`. GUI thread.
class ZidiAIModelListView : public QListView
{
    Q_OBJECT

public:
    using Text = std::function<QString(const QString &english, const QString &turkish)>;

    ZidiAIModelListView(const QColor &accentColor, Text text, std::function<void(const ZidiUnifiedModelRowItem &)> onTap,
                        QWidget *parent = nullptr);

    // The same rows again (a tap, a background refresh) repaint in place.
    // Other rows with `keepPosition` keep the top row shown where it was
    // when it is still listed; without, the list starts at its top.
    void setRows(const QList<ZidiUnifiedModelRowItem> &rows, const ZidiAIConfig &config, ZidiLanguage language,
                 bool keepPosition = true);
    const QList<ZidiUnifiedModelRowItem> &rows() const;
    // Where row `index` is drawn (for tests and taps).
    QRect rowRect(int index) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restoreAnchor();

    ZidiAIModelListModel *m_model = nullptr;
    std::function<void(const ZidiUnifiedModelRowItem &)> m_onTap;
    // The row that was at the top and how far it was scrolled past, kept
    // until the batched layout reaches it after a reset.
    QString m_anchorId;
    int m_anchorOffset = 0;
};
