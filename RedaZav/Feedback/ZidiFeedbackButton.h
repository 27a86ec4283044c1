#pragma once

#include "RedaZav/Feedback/ZidiFeedbackKind.h"
#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/Versions/ZidiAppVersion.h"

#include <optional>

enum class ZidiFeedbackButtonStyle { compactIcon, labeledPill };

// One click to the suite's feedback web page for this application, version,
// kind and language, in the default browser; it opens no form of its own and
// keeps no state. `labeledPill` is a glass button "Send Feedback & Ideas";
// `compactIcon` the feedback symbol alone in a small capsule that keeps its
// size. Both carry the tooltip "Listening to you — ...". GUI thread only.
class ZidiFeedbackButton : public ZidiGlassButton
{
    Q_OBJECT

public:
    ZidiFeedbackButton(const QString &appName, const ZidiAppVersion &version, ZidiFeedbackKind kind,
                       ZidiLanguage language, ZidiFeedbackButtonStyle style,
                       const std::optional<QString> &baseURL, QWidget *parent = nullptr);

    ZidiFeedbackButtonStyle style() const { return m_style; }
    static QString helpText(ZidiLanguage language);

protected:
    QMarginsF padding() const override;
    qreal cornerRadius() const override;
    QColor foreground() const override;
    void paintFace(QPainter &painter, const QRectF &face) override;

private:
    QString m_appName;
    ZidiAppVersion m_version;
    ZidiFeedbackKind m_kind;
    ZidiLanguage m_language;
    ZidiFeedbackButtonStyle m_style;
    std::optional<QString> m_baseURL;
};
