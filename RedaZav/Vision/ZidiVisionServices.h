#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Vision/ZidiFeaturePrint.h"
#include "RedaZav/Vision/ZidiOCRResult.h"
#include "RedaZav/Vision/ZidiVisionError.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

// Image services for the suite's apps: text recognition (Tesseract), a
// perceptual print and the translation between two pictures (OpenCV).
// Stateless and synchronous: each call blocks its thread while it works and
// shares nothing with other calls, so calls on several threads run side by
// side. Not for the GUI thread with large images.
namespace ZidiVisionServices {

// The lines of text in `image`. `languages` are interface codes ("en",
// "tr-TR", "zh-Hans"); none means every supported language whose data file
// is installed (English when there is none). A picture that is mostly dark
// is read inverted, as light text on a dark ground. `accurate` false is
// faster: single light-on-dark lines in a light picture are not tried again
// inverted. A failed accurate pass is retried fast; only the last error is
// returned. A language whose data file is not installed fails before
// anything runs.
ZidiExpected<ZidiOCRResult, ZidiVisionError> recognizeText(const QImage &image, const QStringList &languages,
                                                           bool accurate);

// The recogniser's language for an interface code ("tr-TR" -> "tur",
// "zh-Hans" -> "chi_sim"); nothing for a code it does not know.
std::optional<QString> recognitionLanguage(const QString &code);
// Where the language files are read: $TESSDATA_PREFIX when set, else the
// system's folder.
QString languageDataDirectory();

ZidiExpected<ZidiFeaturePrint, ZidiVisionError> featurePrint(const QImage &image);

// How far `to` must move to lie on `from`, in pixels, x to the right and y
// up: for `to` showing the picture 13 px further right and 7 px lower,
// (-13, 7). Pictures of different sizes are compared with the smaller
// widened by its edge pixels. A picture without texture gives (0, 0).
ZidiExpected<QPointF, ZidiVisionError> translationalOffset(const QImage &from, const QImage &to);

} // namespace ZidiVisionServices
