/*
 * Turns an error value into the sentence shown to the user, chosen by kind and filled with the
 * limit, text or host that the kind carries. Apart from a server's own text, each sentence is
 * handed to zidiText in English and Turkish.
 */
#include "ZidiFeedbackError.h"

#include "RedaZav/Localization/ZidiText.h"

QString ZidiFeedbackError::description() const
{
    // Used by the two screenshot kinds: a limit of 5 gives "You can attach up to 5 screenshots."
    const QString n = QString::number(limit);
    switch (kind) {
    case Kind::tooManyScreenshots:
        return zidiText(QStringLiteral("You can attach up to ") + n + QStringLiteral(" screenshots."),
                        QStringLiteral("En fazla ") + n + QStringLiteral(" ekran görüntüsü ekleyebilirsiniz."));
    case Kind::screenshotTooLarge:
        return zidiText(QStringLiteral("Each screenshot must be smaller than ") + n + QStringLiteral(" MB."),
                        QStringLiteral("Her ekran görüntüsü en fazla ") + n + QStringLiteral(" MB olabilir."));
    case Kind::serverRejected:
        // Shown as it was stored, without translation.
        return text;
    case Kind::networkFailure:
        return zidiText(QStringLiteral("Could not reach ") + host + QStringLiteral(" (") + text
                            + QStringLiteral("). You can open the feedback page in your browser instead."),
                        host + QStringLiteral(" adresine ulaşılamadı (") + text
                            + QStringLiteral("). Dilerseniz tarayıcıdan göndermeyi deneyebilirsiniz."));
    case Kind::invalidEndpoint:
        return zidiText(QStringLiteral("Feedback server address could not be resolved."),
                        QStringLiteral("Geri bildirim sunucu adresi çözümlenemedi."));
    case Kind::invalidEmail:
        return zidiText(QStringLiteral("Please enter a valid email address."),
                        QStringLiteral("Lütfen geçerli bir e-posta adresi girin."));
    case Kind::messageTooShort:
        // Falls to the last return, which also gives a text for a value outside the enumeration.
        // Without a default label, compilers can warn when a new kind is not handled.
        break;
    }
    return zidiText(QStringLiteral("Please write a bit more detail (at least 10 characters)."),
                    QStringLiteral("Lütfen en az 10 karakterlik kısa bir açıklama yazın."));
}
