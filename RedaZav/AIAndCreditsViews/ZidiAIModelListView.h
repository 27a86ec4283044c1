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
// catalog texts drawn as plain text. A click on a row calls `onTap`. GUI thread.
class ZidiAIModelListView : public QListView
{
    Q_OBJECT

public:
    using Text = std::function<QString(const QString &english, const QString &turkish)>;

    ZidiAIModelListView(const QColor &accentColor, Text text, std::function<void(const ZidiUnifiedModelRowItem &)> onTap,
                        QWidget *parent = nullptr);

    void setRows(const QList<ZidiUnifiedModelRowItem> &rows, const ZidiAIConfig &config, ZidiLanguage language);
    const QList<ZidiUnifiedModelRowItem> &rows() const;
    // Where row `index` is drawn (for tests and taps).
    QRect rowRect(int index) const;

private:
    ZidiAIModelListModel *m_model = nullptr;
};
