#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Why a stored shortcut could not be read back.
struct ZidiHotkeyDescriptorError
{
    enum class Kind { notAnObject, missingKey, notAnUnsignedInteger };
    Kind kind = Kind::notAnObject;
    QString key; // the offending key, empty for notAnObject

    QString description() const;
};

// A global keyboard shortcut as the suite stores it: a virtual key code of the
// keyboard in the classic Mac numbering (9 is V, 0 is A; see
// ZidiGlobalHotkeyManager for the keys it can grab) and modifier bits in the
// classic Mac event-modifier numbering. JSON form: {"carbonModifiers": n, "keyCode": n}.
struct ZidiHotkeyDescriptor
{
    quint32 keyCode = 0;
    quint32 carbonModifiers = 0;

    static constexpr quint32 commandFlag = 256;
    static constexpr quint32 shiftFlag = 512;
    static constexpr quint32 optionFlag = 2048;
    static constexpr quint32 controlFlag = 4096;
    static constexpr quint32 cmdShiftFlag = commandFlag | shiftFlag;
    static constexpr quint32 cmdOptionFlag = commandFlag | optionFlag;

    QJsonObject toJson() const;
    // Both keys are required and must hold whole numbers that fit 32 unsigned bits.
    static ZidiExpected<ZidiHotkeyDescriptor, ZidiHotkeyDescriptorError> fromJson(const QJsonValue &json);

    friend bool operator==(const ZidiHotkeyDescriptor &, const ZidiHotkeyDescriptor &) = default;
};

inline size_t qHash(const ZidiHotkeyDescriptor &descriptor, size_t seed = 0)
{
    return qHashMulti(seed, descriptor.keyCode, descriptor.carbonModifiers);
}
