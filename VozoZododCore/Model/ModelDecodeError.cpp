/*
 * Turns a decoding failure into one line for display: a translated sentence for its kind, then the
 * place and the detail where present.
 */
#include "ModelDecodeError.h"

#include "RedaZav/Localization/ZidiText.h"

QString ModelDecodeError::description() const
{
    QString text;
    switch (kind) {
    case Kind::notJson:
        text = zidiText(QStringLiteral("The file is not valid JSON."), QStringLiteral("Dosya geçerli bir JSON değil."));
        break;
    case Kind::tooLarge:
        text = zidiText(QStringLiteral("The file is too large to read."), QStringLiteral("Dosya okunamayacak kadar büyük."));
        break;
    case Kind::wrongType:
        text = zidiText(QStringLiteral("A value has the wrong type."), QStringLiteral("Bir değerin türü yanlış."));
        break;
    case Kind::missingKey:
        text = zidiText(QStringLiteral("A required value is missing."), QStringLiteral("Gerekli bir değer eksik."));
        break;
    case Kind::invalidValue:
        text = zidiText(QStringLiteral("A value is not valid."), QStringLiteral("Bir değer geçersiz."));
        break;
    }
    // An invalidValue at "id" with the detail "not a UUID" reads "A value is not valid. (id): not
    // a UUID" in English. The path and detail are appended as they are, untranslated.
    if (!path.isEmpty())
        text += QStringLiteral(" (") + path + u')';
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text;
}
