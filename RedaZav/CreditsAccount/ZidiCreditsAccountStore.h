#pragma once

#include "RedaZav/CreditsAccount/ZidiCreditAccountProfile.h"

#include <QDateTime>
#include <QObject>

#include <optional>

class ZidiCreditsAccountManager;

// The credits account as the interface shows it: the profile, whether an
// account is connected and when it was last heard from. Lives on the GUI
// thread; every change is published there.
class ZidiCreditsAccountStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<ZidiCreditAccountProfile> profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(std::optional<QDateTime> lastSyncedAt READ lastSyncedAt NOTIFY lastSyncedAtChanged)

public:
    explicit ZidiCreditsAccountStore(ZidiCreditsAccountManager *manager, QObject *parent = nullptr);

    // The process-wide store over ZidiCreditsAccountManager::shared(), made
    // on first use and living on the application's thread.
    static ZidiCreditsAccountStore *shared();

    std::optional<ZidiCreditAccountProfile> profile() const { return m_profile; }
    bool isSignedIn() const { return m_isSignedIn; }
    std::optional<QDateTime> lastSyncedAt() const { return m_lastSyncedAt; }

    // Writes the balance a chat answer carried into the profile (making a
    // minimal one when there is none), then marks the account signed in and
    // synced now. Values that are absent or not finite change nothing.
    void applyLiveBillingBalance(std::optional<double> availableUSD, std::optional<double> creditsAvailable);

Q_SIGNALS:
    void profileChanged();
    void isSignedInChanged();
    void lastSyncedAtChanged();

private:
    void setProfile(const std::optional<ZidiCreditAccountProfile> &profile);
    void setSignedIn(bool signedIn);
    void setLastSyncedAt(const std::optional<QDateTime> &date);

    ZidiCreditsAccountManager *m_manager = nullptr;
    std::optional<ZidiCreditAccountProfile> m_profile;
    bool m_isSignedIn = false;
    std::optional<QDateTime> m_lastSyncedAt;
};
