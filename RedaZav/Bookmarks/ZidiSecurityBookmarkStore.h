#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QUrl>

#include <memory>
#include <utility>

struct ZidiBookmarkError
{
    enum class Kind {
        // Not a local file or folder.
        notAFile,
        // Nothing exists at that path.
        missing,
        // The settings store could not be written.
        storeFailed,
    };

    Kind kind = Kind::missing;
    QString path;

    QString description() const;
};

// What a stored bookmark points at now.
struct ZidiResolvedBookmark
{
    QUrl url;
    // The path no longer exists; the entry is kept but not offered.
    bool isStale = false;
};

// Remembers folders and files the user chose, so they can be reopened after a
// restart. This desktop has no sandbox: a bookmark is the canonical path, it
// resolves while that path exists, and scoped access just runs the work.
// The map lives in the settings store under one key; a lock guards every
// read-modify-write of it. Usable from any thread.
class ZidiSecurityBookmarkStore
{
public:
    // `defaults` is the settings store to use (the application's own by default).
    explicit ZidiSecurityBookmarkStore(const QString &storageKey, std::unique_ptr<QSettings> defaults = nullptr);

    // Stores the bookmark for `url` under its cleaned path, replacing an older one.
    ZidiExpected<void, ZidiBookmarkError> saveBookmark(const QUrl &url);
    // Every bookmark that still resolves, sorted by path.
    QList<QUrl> resolveAllBookmarks();
    // Removes the entry stored under exactly `path`.
    void removeBookmark(const QString &path);

    // The bookmark data for a file URL: its canonical path.
    static ZidiExpected<QByteArray, ZidiBookmarkError> bookmarkData(const QUrl &url);
    static ZidiResolvedBookmark resolve(const QByteArray &bookmarkData);

    template <typename Work>
    static decltype(auto) withScopedAccess(const QUrl &, Work &&work)
    {
        return std::forward<Work>(work)();
    }

    QString storageKey() const { return m_storageKey; }

private:
    QVariantMap readMap() const;

    std::unique_ptr<QSettings> m_defaults;
    QString m_storageKey;
    mutable QMutex m_lock;
};
