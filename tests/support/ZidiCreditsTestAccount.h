#pragma once

#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"

#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <memory>

// A credits account for tests: a temporary XDG tree without the account
// variables, a local server playing the account server, and a manager whose
// token file lies in the tree and whose gateway is that server. Make one per
// test function; check listening() before use.
class ZidiCreditsTestAccount
{
public:
    ZidiCreditsTestAccount()
    {
        for (const char *name : {"ZEZUVADED_API_URL", "ZEZUVADED_ACCOUNT_DIR", "DEDOVARE_ACCOUNT_DIR"})
            environment.unset(name);
        m_listening = server.listen();
        manager = std::make_unique<ZidiCreditsAccountManager>(accountDirectory(), std::nullopt,
                                                              server.url().toString());
    }

    bool listening() const { return m_listening; }
    QString accountDirectory() const { return environment.root() + QStringLiteral("/acct"); }

    ZidiTestEnvironment environment;
    ZidiLocalHttpServer server;
    std::unique_ptr<ZidiCreditsAccountManager> manager;

private:
    bool m_listening = false;
};
