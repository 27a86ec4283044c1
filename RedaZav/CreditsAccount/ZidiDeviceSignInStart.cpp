/*
 * Turns the server's device sign-in answer into a record and back, with the same keys both ways.
 * The decoder returns a record even when a key failed, so the caller must check the reader before
 * using it.
 */
#include "ZidiDeviceSignInStart.h"

#include "RedaZav/CreditsAccount/ZidiJsonReader_p.h"

ZidiDeviceSignInStart ZidiDeviceSignInStart::decode(ZidiJsonReader &reader)
{
    ZidiDeviceSignInStart start;
    // Reading order picks the reported error: with device_code and interval both absent, it is
    // "device_code: missing".
    start.deviceCode = reader.requiredString("device_code");
    start.userCode = reader.requiredString("user_code");
    start.verificationURI = reader.requiredString("verification_uri");
    start.verificationURIComplete = reader.requiredString("verification_uri_complete");
    start.expiresIn = reader.requiredInt64("expires_in");
    start.interval = reader.requiredInt64("interval");
    return start;
}

QJsonObject ZidiDeviceSignInStart::toJson() const
{
    return QJsonObject{
        {QStringLiteral("device_code"), deviceCode},
        {QStringLiteral("user_code"), userCode},
        {QStringLiteral("verification_uri"), verificationURI},
        {QStringLiteral("verification_uri_complete"), verificationURIComplete},
        {QStringLiteral("expires_in"), expiresIn},
        {QStringLiteral("interval"), interval},
    };
}
