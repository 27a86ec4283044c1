#pragma once

#include "RedaZav/Logging/ZidiLogLevel.h"

#include <QByteArray>
#include <QString>

// The desktop facilities behind the logger, kept apart from the portable file
// work (ZidiAppLogger_linux.cpp).
namespace ZidiLogPlatform {

// Sends one line to the system journal under `identifier`. Never blocks for
// long and never fails to the caller.
void mirror(const QByteArray &identifier, ZidiLogLevel level, const QString &category, const QString &message);

// Asks the file manager to show `filePath` selected, or the folder when the
// file does not exist. Returns at once.
void reveal(const QString &filePath, const QString &folder);

} // namespace ZidiLogPlatform
