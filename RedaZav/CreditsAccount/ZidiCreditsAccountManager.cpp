#include "ZidiCreditsAccountManager.h"

#include "RedaZav/CreditsAccount/ZidiTokenFile_p.h"
#include "RedaZav/Feedback/ZidiFeedbackService.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Foundation/ZidiServerAddress.h"
#include "RedaZav/Versions/ZidiAppVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QThread>

namespace {

constexpr char gatewayEnvironmentVariable[] = "ZEZUVADED_API_URL";

QString joined(const QString &directory, const QString &file)
{
    return QDir::cleanPath(directory + u'/' + file);
}

std::optional<QUrl> portalPage(const QString &portalBase, const char *path)
{
    const QUrl url(ZidiServerAddress::withoutSlashesAtEnds(portalBase) + QLatin1String(path), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QThread *managerThread = nullptr;

void stopManagerThread()
{
    if (managerThread) {
        managerThread->quit();
        managerThread->wait();
    }
}

} // namespace

ZidiCreditsAccountManager::ZidiCreditsAccountManager(const std::optional<QString> &accountDirectory,
                                                     const std::optional<QString> &legacyDedovareDirectory,
                                                     const std::optional<QString> &gatewayURLOverride, QObject *parent)
    : QObject(parent)
    , m_gatewayURLOverride(gatewayURLOverride)
{
    const QString fileName = QStringLiteral("account.json");
    if (accountDirectory) {
        m_primaryAccountFile = joined(*accountDirectory, fileName);
        if (legacyDedovareDirectory)
            m_legacyAccountFile = joined(*legacyDedovareDirectory, fileName);
        return;
    }
    // The older variable counts only when the newer one is not set at all.
    const QString fromEnvironment = qEnvironmentVariableIsSet("ZEZUVADED_ACCOUNT_DIR")
        ? qEnvironmentVariable("ZEZUVADED_ACCOUNT_DIR")
        : qEnvironmentVariable("DEDOVARE_ACCOUNT_DIR");
    if (!fromEnvironment.trimmed().isEmpty()) {
        m_primaryAccountFile = joined(fromEnvironment, fileName);
        return;
    }
    m_primaryAccountFile = joined(ZidiPaths::suiteDirectory(), fileName);
    m_legacyAccountFile = joined(ZidiPaths::applicationSupportDirectory() + QStringLiteral("/com.dedovare.dedovare"),
                                 fileName);
}

ZidiCreditsAccountManager *ZidiCreditsAccountManager::shared()
{
    static ZidiCreditsAccountManager *const instance = [] {
        auto *manager = new ZidiCreditsAccountManager;
        managerThread = new QThread;
        managerThread->setObjectName(QStringLiteral("credits-account"));
        manager->moveToThread(managerThread);
        managerThread->start();
        if (QCoreApplication::instance())
            qAddPostRoutine(stopManagerThread);
        return manager;
    }();
    return instance;
}

QString ZidiCreditsAccountManager::defaultGatewayURL()
{
    return QStringLiteral("https://api.zezuvaded.com");
}

QString ZidiCreditsAccountManager::defaultPortalURL()
{
    return QStringLiteral("https://zezuvaded.com");
}

QString ZidiCreditsAccountManager::portalHost()
{
    return QUrl(defaultPortalURL()).host();
}

QString ZidiCreditsAccountManager::resolvedGatewayURL(const std::optional<QString> &override)
{
    return ZidiServerAddress::resolve(override, QLatin1String(gatewayEnvironmentVariable), gatewayURLDefaultsKey(),
                                      defaultGatewayURL());
}

QString ZidiCreditsAccountManager::currentAppHeader()
{
    return ZidiFeedbackService::resolvedCurrentAppName(QStringLiteral("ZezuvadEd")) + u'/'
        + ZidiAppVersion::current().shortVersion + QStringLiteral(" Linux");
}

std::optional<QUrl> ZidiCreditsAccountManager::topUpURL(const QString &portalBase, ZidiLanguage language)
{
    return portalPage(portalBase, language == ZidiLanguage(ZidiLanguage::tr) ? "/kredi" : "/en/credits");
}

std::optional<QUrl> ZidiCreditsAccountManager::budgetsURL(const QString &portalBase, ZidiLanguage language)
{
    return portalPage(portalBase, language == ZidiLanguage(ZidiLanguage::tr) ? "/kullanim" : "/en/usage");
}

QString ZidiCreditsAccountManager::gatewayURL() const
{
    return resolvedGatewayURL(m_gatewayURLOverride);
}

QString ZidiCreditsAccountManager::tokenKey() const
{
    return QStringLiteral("account-token ") + gatewayURL();
}

std::optional<QString> ZidiCreditsAccountManager::savedToken() const
{
    const QString key = tokenKey();
    QMutexLocker locker(&m_tokenMutex);
    for (const std::optional<QString> &path : {std::optional(m_primaryAccountFile), m_legacyAccountFile}) {
        if (!path)
            continue;
        const ZidiTokenFile::Contents contents = ZidiTokenFile::read(*path);
        const QString token = contents.entries.value(key).trimmed();
        if (!token.isEmpty())
            return token;
    }
    return std::nullopt;
}

bool ZidiCreditsAccountManager::saveToken(const QString &token)
{
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        return true;
    const QString key = tokenKey();
    return changeFiles(ZidiTokenFile::OnDamaged::keepAsideAndReplace, [&](QMap<QString, QString> &entries) {
        entries.insert(key, trimmed);
        return true;
    });
}

bool ZidiCreditsAccountManager::clearLocalToken()
{
    const QString key = tokenKey();
    return changeFiles(ZidiTokenFile::OnDamaged::leaveAlone,
                       [&](QMap<QString, QString> &entries) { return entries.remove(key) > 0; });
}

bool ZidiCreditsAccountManager::changeFiles(ZidiTokenFile::OnDamaged onDamaged,
                                            const std::function<bool(QMap<QString, QString> &)> &change)
{
    QMutexLocker locker(&m_tokenMutex);
    bool allWritten = true;
    for (const std::optional<QString> &path : {std::optional(m_primaryAccountFile), m_legacyAccountFile}) {
        if (path)
            allWritten = ZidiTokenFile::update(*path, onDamaged, change) && allWritten;
    }
    return allWritten;
}
