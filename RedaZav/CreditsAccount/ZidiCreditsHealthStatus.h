#pragma once

#include <QMetaType>

// The account's state in one word, for the credits pill's dot and tint.
enum class ZidiCreditsHealthStatus { disconnected, healthy, warning, critical };

Q_DECLARE_METATYPE(ZidiCreditsHealthStatus)
