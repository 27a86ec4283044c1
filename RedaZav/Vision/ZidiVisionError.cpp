/*
 * Turns an error's kind into a sentence in English or Turkish, filling in `detail` and, for a
 * language that is not installed, `package`.
 */
#include "ZidiVisionError.h"

#include "RedaZav/Localization/ZidiText.h"

QString ZidiVisionError::description() const
{
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without a text.
    switch (kind) {
    case Kind::invalidImage:
        return zidiText(QStringLiteral("There is no image to look at."), QStringLiteral("İncelenecek görsel yok."));
    case Kind::imageTooLarge:
        // `detail` holds the limit, not the size of the refused image, hence "more than".
        return zidiText(QStringLiteral("The image is too large (more than ") + detail + QStringLiteral(" pixels)."),
                        QStringLiteral("Görsel çok büyük (") + detail + QStringLiteral(" pikselden fazla)."));
    case Kind::languageUnsupported:
        return zidiText(QStringLiteral("Text recognition does not support the language ") + detail + u'.',
                        QStringLiteral("Metin tanıma bu dili desteklemiyor: ") + detail + u'.');
    case Kind::languageUnavailable:
        return zidiText(QStringLiteral("Text recognition language not available: ") + detail + QStringLiteral(" (install ")
                            + package + QStringLiteral(")."),
                        QStringLiteral("Metin tanıma dili kurulu değil: ") + detail + QStringLiteral(" (") + package
                            + QStringLiteral(" paketini kurun)."));
    case Kind::recognitionFailed:
        return zidiText(QStringLiteral("Text recognition failed: ") + detail,
                        QStringLiteral("Metin tanıma başarısız oldu: ") + detail);
    }
    // Reached only if `kind` holds a value outside the enumerators.
    return {};
}
