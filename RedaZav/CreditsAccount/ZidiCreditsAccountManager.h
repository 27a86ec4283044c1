#pragma once

#include "RedaZav/CreditsAccount/ZidiTokenFile_p.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The one place that knows where the shared-credits account lives: the API
// gateway, the token file several suite apps share, and the portal pages.
//
// The process-wide instance (shared()) lives on a thread of its own; account
// server calls run there. The token operations never wait on anything but the
// file system, so they may be called from any thread: one mutex keeps them
// from interleaving inside this process and a lock on the token folder keeps
// two apps of the suite from losing each other's keys.
class ZidiCreditsAccountManager : public QObject
{
    Q_OBJECT

public:
    // Without `accountDirectory` the environment ("ZEZUVADED_ACCOUNT_DIR",
    // else "DEDOVARE_ACCOUNT_DIR") or the suite folder decides where the token
    // file is; `legacyDedovareDirectory` counts only with `accountDirectory`.
    explicit ZidiCreditsAccountManager(const std::optional<QString> &accountDirectory = std::nullopt,
                                       const std::optional<QString> &legacyDedovareDirectory = std::nullopt,
                                       const std::optional<QString> &gatewayURLOverride = std::nullopt,
                                       QObject *parent = nullptr);

    // Created on first use, on its own thread, stopped when the application ends.
    static ZidiCreditsAccountManager *shared();

    static QString defaultGatewayURL();
    static QString defaultPortalURL();
    // The portal's bare host name, as the messages name it.
    static QString portalHost();
    static QString gatewayURLDefaultsKey() { return QStringLiteral("com.zezuvaded.creditsGatewayURL"); }

    // First non-blank of: `override`, $ZEZUVADED_API_URL, the settings key,
    // trimmed of blanks and '/' at both ends; else the built-in gateway.
    static QString resolvedGatewayURL(const std::optional<QString> &override = std::nullopt);
    // "<app name>/<version> Linux", sent as "X-Zoredir-App".
    static QString currentAppHeader();
    // Portal pages for topping up and for the per-app budgets; nothing when
    // the address does not parse.
    static std::optional<QUrl> topUpURL(const QString &portalBase, ZidiLanguage language);
    static std::optional<QUrl> budgetsURL(const QString &portalBase, ZidiLanguage language);

    QString primaryAccountFile() const { return m_primaryAccountFile; }
    std::optional<QString> legacyAccountFile() const { return m_legacyAccountFile; }
    std::optional<QString> gatewayURLOverride() const { return m_gatewayURLOverride; }
    // resolvedGatewayURL() with this manager's override, read now.
    QString gatewayURL() const;

    // The token saved for the current gateway, from the primary file and then
    // the legacy one; nothing when neither holds a non-blank token.
    std::optional<QString> savedToken() const;
    // Stores the trimmed token under the current gateway's key in both files,
    // keeping every other key. A blank token changes nothing. A file that
    // does not decode is kept aside first. False when a file was not written.
    bool saveToken(const QString &token);
    // Removes the current gateway's token from both files. False when a file
    // still holds it afterwards (it could not be rewritten).
    bool clearLocalToken();

private:
    QString tokenKey() const;
    // Applies `change` to the primary and the legacy file, in that order.
    bool changeFiles(ZidiTokenFile::OnDamaged onDamaged, const std::function<bool(QMap<QString, QString> &)> &change);

    QString m_primaryAccountFile;
    std::optional<QString> m_legacyAccountFile;
    std::optional<QString> m_gatewayURLOverride;
    mutable QMutex m_tokenMutex;
};
