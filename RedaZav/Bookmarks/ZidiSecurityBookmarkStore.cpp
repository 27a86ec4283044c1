/*
 * Keeps a map of bookmarked paths under one settings key. Saving and removing read the map afresh,
 * change it and write it back under m_lock, so neither overwrites the other's change. The map's
 * key is the cleaned path the user chose, and its value is the canonical path that resolving turns
 * back into a URL.
 */
#include "ZidiSecurityBookmarkStore.h"

#include "RedaZav/Foundation/ZidiSettings.h"
#include "RedaZav/Localization/ZidiText.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

QString ZidiBookmarkError::description() const
{
    switch (kind) {
    case Kind::notAFile:
        return zidiText(QStringLiteral("“%1” is not a file or folder on this computer.").arg(path),
                        QStringLiteral("“%1” bu bilgisayarda bir dosya ya da klasör değil.").arg(path));
    case Kind::missing:
        return zidiText(QStringLiteral("“%1” does not exist.").arg(path),
                        QStringLiteral("“%1” bulunamadı.").arg(path));
    // Leaves the switch for the message below, which also serves as the return for a value outside
    // the enum.
    case Kind::storeFailed:
        break;
    }
    return zidiText(QStringLiteral("The folder access for “%1” could not be saved.").arg(path),
                    QStringLiteral("“%1” için klasör erişimi kaydedilemedi.").arg(path));
}

ZidiSecurityBookmarkStore::ZidiSecurityBookmarkStore(const QString &storageKey, std::unique_ptr<QSettings> defaults)
    : m_defaults(defaults ? std::move(defaults) : ZidiSettings::open())
    , m_storageKey(storageKey)
{
}

ZidiExpected<QByteArray, ZidiBookmarkError> ZidiSecurityBookmarkStore::bookmarkData(const QUrl &url)
{
    if (!url.isLocalFile() || url.toLocalFile().isEmpty())
        return zidiUnexpected(ZidiBookmarkError{ZidiBookmarkError::Kind::notAFile, url.toString()});
    // Empty when nothing exists there, so this one call both resolves symbolic links and tests
    // existence.
    const QString canonical = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (canonical.isEmpty())
        return zidiUnexpected(ZidiBookmarkError{ZidiBookmarkError::Kind::missing, url.toLocalFile()});
    return canonical.toUtf8();
}

ZidiResolvedBookmark ZidiSecurityBookmarkStore::resolve(const QByteArray &bookmarkData)
{
    const QString path = QString::fromUtf8(bookmarkData);
    // Stored data that is empty or not an absolute path counts as stale, with an empty URL.
    if (!QDir::isAbsolutePath(path))
        return {QUrl(), true};
    return {QUrl::fromLocalFile(path), !QFileInfo::exists(path)};
}

// Call with m_lock held, and keep it until the changed map is written.
QVariantMap ZidiSecurityBookmarkStore::readMap() const
{
    m_defaults->sync(); // pick up writes by other stores and processes
    return m_defaults->value(m_storageKey).toMap();
}

ZidiExpected<void, ZidiBookmarkError> ZidiSecurityBookmarkStore::saveBookmark(const QUrl &url)
{
    auto data = bookmarkData(url);
    if (!data)
        return zidiUnexpected(data.error());
    // Cleaning keeps symbolic links: "/home/u/a/../link/" is stored under "/home/u/link", with the
    // link's target as value. removeBookmark() needs that same cleaned form.
    const QString key = QDir::cleanPath(url.toLocalFile());

    QMutexLocker locker(&m_lock);
    QVariantMap map = readMap();
    map.insert(key, *data);
    m_defaults->setValue(m_storageKey, map);
    // setValue() changes only memory; the write happens here, so the status has to be read
    // afterwards.
    m_defaults->sync();
    if (m_defaults->status() != QSettings::NoError)
        return zidiUnexpected(ZidiBookmarkError{ZidiBookmarkError::Kind::storeFailed, key});
    return {};
}

QList<QUrl> ZidiSecurityBookmarkStore::resolveAllBookmarks()
{
    QVariantMap map;
    {
        // The lock covers just the read, so slow file checks below do not hold up other threads.
        QMutexLocker locker(&m_lock);
        map = readMap();
    }
    QList<QUrl> urls;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // saveBookmark() stores byte arrays; an entry of another type is skipped, not converted.
        if (it.value().typeId() != QMetaType::QByteArray)
            continue;
        const ZidiResolvedBookmark resolved = resolve(it.value().toByteArray());
        if (!resolved.isStale)
            urls.append(resolved.url);
    }
    std::sort(urls.begin(), urls.end(), [](const QUrl &a, const QUrl &b) { return a.path() < b.path(); });
    return urls;
}

void ZidiSecurityBookmarkStore::removeBookmark(const QString &path)
{
    QMutexLocker locker(&m_lock);
    QVariantMap map = readMap();
    map.remove(path);
    m_defaults->setValue(m_storageKey, map);
    m_defaults->sync();
}
