/*
 * Turns the reason for a refused registration into a message for the user, handing zidiText an
 * English and a Turkish wording.
 */
#include "ZidiHotkeyError.h"

#include "RedaZav/Localization/ZidiText.h"

QString ZidiHotkeyError::description() const
{
    switch (kind) {
    case Kind::takenByAnotherClient:
        return zidiText(QStringLiteral("Another application already uses this shortcut. Choose a different combination."),
                        QStringLiteral("Bu kısayolu başka bir uygulama kullanıyor. Başka bir tuş birleşimi seçin."));
    case Kind::alreadyRegistered:
        return zidiText(QStringLiteral("This shortcut is already assigned to another action. Choose a different combination."),
                        QStringLiteral("Bu kısayol zaten başka bir işleve atanmış. Başka bir tuş birleşimi seçin."));
    case Kind::noEquivalentKey:
        return zidiText(QStringLiteral("This key has no equivalent on the current keyboard. Choose a different combination."),
                        QStringLiteral("Bu tuşun geçerli klavyede karşılığı yok. Başka bir tuş birleşimi seçin."));
    // Leaves the switch for the return at the end, which so also answers for a value outside the
    // enumerators. With no default label, a compiler can warn when a new kind has no case here.
    case Kind::noDisplay:
        break;
    }
    return zidiText(QStringLiteral("Global shortcuts need an X11 session."),
                    QStringLiteral("Genel kısayollar bir X11 oturumu gerektirir."));
}
