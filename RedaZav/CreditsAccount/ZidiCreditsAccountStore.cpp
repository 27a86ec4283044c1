#include "ZidiCreditsAccountStore.h"

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>

namespace {

std::optional<double> finiteOrNothing(std::optional<double> value)
{
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// An account known only from a chat answer's balance.
ZidiCreditAccountProfile minimalProfile(std::optional<double> availableUSD, std::optional<double> creditsAvailable)
{
    const qint64 micros = availableUSD ? ZidiMicros::fromAmount(*availableUSD, 1'000'000.0)
                                       : ZidiMicros::fromAmount(*creditsAvailable, 1000.0);
    ZidiCreditAccountProfile profile;
    profile.balanceMicros = micros;
    profile.availableMicros = micros;
    profile.creditUnitMicros = 1000;
    profile.lowBalance = micros < 2'000'000;
    profile.portalUrl = ZidiCreditsAccountManager::defaultPortalURL();
    return profile;
}

} // namespace

ZidiCreditsAccountStore::ZidiCreditsAccountStore(ZidiCreditsAccountManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
{
}

ZidiCreditsAccountStore *ZidiCreditsAccountStore::shared()
{
    static ZidiCreditsAccountStore *const instance = [] {
        auto *store = new ZidiCreditsAccountStore(ZidiCreditsAccountManager::shared());
        if (QCoreApplication::instance())
            store->moveToThread(QCoreApplication::instance()->thread());
        return store;
    }();
    return instance;
}

void ZidiCreditsAccountStore::applyLiveBillingBalance(std::optional<double> availableUSD,
                                                      std::optional<double> creditsAvailable)
{
    Q_ASSERT(thread() == QThread::currentThread());
    availableUSD = finiteOrNothing(availableUSD);
    creditsAvailable = finiteOrNothing(creditsAvailable);
    if (!availableUSD && !creditsAvailable)
        return;
    setProfile(m_profile ? m_profile->updatingBalance(availableUSD, creditsAvailable)
                         : minimalProfile(availableUSD, creditsAvailable));
    setSignedIn(true);
    setLastSyncedAt(QDateTime::currentDateTimeUtc());
}

void ZidiCreditsAccountStore::setProfile(const std::optional<ZidiCreditAccountProfile> &profile)
{
    if (m_profile == profile)
        return;
    m_profile = profile;
    Q_EMIT profileChanged();
}

void ZidiCreditsAccountStore::setSignedIn(bool signedIn)
{
    if (m_isSignedIn == signedIn)
        return;
    m_isSignedIn = signedIn;
    Q_EMIT isSignedInChanged();
}

void ZidiCreditsAccountStore::setLastSyncedAt(const std::optional<QDateTime> &date)
{
    if (m_lastSyncedAt == date)
        return;
    m_lastSyncedAt = date;
    Q_EMIT lastSyncedAtChanged();
}
