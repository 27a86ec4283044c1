#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QString>

#include <chrono>
#include <optional>

// Why a secret could not be saved, removed or read.
struct ZidiKeychainError
{
    // What was asked of the keyring; the texts say what did not happen.
    enum class Operation { save, remove, read };

    enum class Kind {
        // No Secret Service answers on the session bus.
        serviceUnavailable,
        // The keyring that would hold the item is locked (never unlocked here,
        // so no prompt appears behind the user's back).
        keyringLocked,
        // The service has no default keyring to hold the item (none was ever
        // created in this session).
        noDefaultKeyring,
        // The service did not answer within the time limit.
        timedOut,
        // The Secret Service refused the item.
        storeFailed,
    };

    Kind kind = Kind::storeFailed;
    Operation operation = Operation::save;
    // The service's own error code and message, for the log.
    int code = 0;
    QString detail;

    QString description() const;
};

// Small secrets (the user's own AI keys) in the desktop's Secret Service,
// one item per (service, account), held in the attributes "service" and
// "account". There is no other store: without a Secret Service nothing is
// kept anywhere. Stateless; any thread may call these, and none of them
// unlocks a keyring or shows a prompt. Each call blocks until the service
// answers, at most timeLimit() in all (a hung service then counts as no
// answer), so GUI callers keep calls few and make none at launch.
namespace ZidiKeychainStore {

// How long one call may wait for the service, its retry included (5 s).
std::chrono::milliseconds timeLimit();
void setTimeLimit(std::chrono::milliseconds limit);

// Replaces whatever was stored for (service, account). An empty secret is
// stored as such; callers that mean removal call remove().
ZidiExpected<void, ZidiKeychainError> save(const QString &secret, const QString &service, const QString &account);

// The stored secret; nothing when there is none, the keyring is locked, the
// service is missing or the bytes are not UTF-8.
std::optional<QString> load(const QString &service, const QString &account);

// load() that tells "no secret" (nothing) from "could not ask" (an error of
// the read operation: no service, no answer in time).
ZidiExpected<std::optional<QString>, ZidiKeychainError> lookup(const QString &service, const QString &account);

// Removes the item if there is one (nothing to remove is a success). Fails
// when the service could not be asked, did not answer in time, refused a
// deletion, or a copy stays behind in a locked keyring.
ZidiExpected<void, ZidiKeychainError> remove(const QString &service, const QString &account);

} // namespace ZidiKeychainStore
