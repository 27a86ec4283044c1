#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

class ZidiJsonReader;

// The account server's answer to a device sign-in start: the code the user
// approves on the portal and how the app should poll for the approval.
struct ZidiDeviceSignInStart
{
    QString deviceCode;
    QString userCode;
    QString verificationURI;
    QString verificationURIComplete;
    qint64 expiresIn = 0; // seconds
    qint64 interval = 0;  // seconds

    static ZidiDeviceSignInStart decode(ZidiJsonReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZidiDeviceSignInStart &, const ZidiDeviceSignInStart &) = default;
};

Q_DECLARE_METATYPE(ZidiDeviceSignInStart)
