/*
 * Converts a shortcut to and from a JSON object with two numeric fields and words the reasons a
 * read can fail. Both fields go through one helper that puts the offending key into the error.
 * Reading stops at the first failure, so when both fields are bad only keyCode is reported.
 */
#include "ZidiHotkeyDescriptor.h"

#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/Localization/ZidiText.h"

#include <limits>

namespace {

const QString keyCodeKey = QStringLiteral("keyCode");
const QString modifiersKey = QStringLiteral("carbonModifiers");

ZidiExpected<quint32, ZidiHotkeyDescriptorError> readUnsigned(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // A null counts as missing, not as a wrong number, so this check comes before the conversion.
    if (value.isUndefined() || value.isNull())
        return zidiUnexpected(ZidiHotkeyDescriptorError{ZidiHotkeyDescriptorError::Kind::missingKey, key});
    const std::optional<qint64> number = ZidiJson::wholeNumber(value, 0, std::numeric_limits<quint32>::max());
    if (!number)
        return zidiUnexpected(ZidiHotkeyDescriptorError{ZidiHotkeyDescriptorError::Kind::notAnUnsignedInteger, key});
    // The bounds passed above keep the number within 0 to 4294967295, so the cast drops nothing.
    return static_cast<quint32>(*number);
}

} // namespace

QString ZidiHotkeyDescriptorError::description() const
{
    switch (kind) {
    case Kind::notAnObject:
        return zidiText(QStringLiteral("The shortcut is not stored as an object."),
                        QStringLiteral("Kısayol bir nesne olarak kaydedilmemiş."));
    case Kind::missingKey:
        return zidiText(QStringLiteral("The shortcut lacks \u201c%1\u201d.").arg(key),
                        QStringLiteral("Kısayolda \u201c%1\u201d eksik.").arg(key));
    case Kind::notAnUnsignedInteger:
        return zidiText(QStringLiteral("The shortcut's \u201c%1\u201d is not a whole non-negative number.").arg(key),
                        QStringLiteral("Kısayolun \u201c%1\u201d değeri negatif olmayan bir tam sayı değil.").arg(key));
    }
    return {};
}

QJsonObject ZidiHotkeyDescriptor::toJson() const
{
    // QJsonValue has no unsigned constructor; qint64 holds every quint32, where a 32-bit int would
    // turn 4294967295 into -1.
    return QJsonObject{{keyCodeKey, static_cast<qint64>(keyCode)},
                       {modifiersKey, static_cast<qint64>(carbonModifiers)}};
}

ZidiExpected<ZidiHotkeyDescriptor, ZidiHotkeyDescriptorError> ZidiHotkeyDescriptor::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return zidiUnexpected(ZidiHotkeyDescriptorError{});
    const QJsonObject object = json.toObject();
    const auto keyCode = readUnsigned(object, keyCodeKey);
    if (!keyCode)
        return zidiUnexpected(keyCode.error());
    const auto modifiers = readUnsigned(object, modifiersKey);
    if (!modifiers)
        return zidiUnexpected(modifiers.error());
    // With keyCode 9 and carbonModifiers 768 this is V with command and shift (256 + 512). Bits
    // outside the named flags are kept, not refused.
    return ZidiHotkeyDescriptor{*keyCode, *modifiers};
}
