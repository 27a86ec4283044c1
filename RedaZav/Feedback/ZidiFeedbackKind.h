#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QList>
#include <QString>

#include <optional>

// What a feedback message is about. Raw values travel to the feedback site.
enum class ZidiFeedbackKind { bug, feature, newApp, general };

namespace ZidiFeedbackKinds {

QList<ZidiFeedbackKind> allCases();
// "bug", "feature", "new_app", "general"
QString rawValue(ZidiFeedbackKind kind);
std::optional<ZidiFeedbackKind> fromRawValue(QStringView raw);
// The icon name the feedback sheet shows.
QString symbolName(ZidiFeedbackKind kind);
QString title(ZidiFeedbackKind kind, ZidiLanguage language);

} // namespace ZidiFeedbackKinds
