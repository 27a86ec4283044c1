/*
 * Checks that folder bookmarks survive in settings, resolve to file URLs, and are refused when
 * they cannot be made. Tests that need a store build it over one INI file in a temporary
 * directory, which init() renews so that nothing carries over from test to test or touches real
 * settings. They then compare two views: the URLs the store resolves and the raw map read by
 * storedMap(). The second view tells an entry that is only left out of an answer from one that was
 * really removed.
 */
#include "RedaZav/Bookmarks/ZidiSecurityBookmarkStore.h"

#include "tests/support/ZidiTestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class tst_ZidiSecurityBookmarkStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void sameFolderWrittenTwoWaysIsOneEntry();
    void removeMatchesThePathExactly();
    void deletedFolderIsStaleButKept();
    void entriesComeBackSortedAfterRestart();
    void unusableStoredValuesGiveNothing_data();
    void unusableStoredValuesGiveNothing();
    void refusesWhatCannotBeBookmarked_data();
    void refusesWhatCannotBeBookmarked();
    void scopedAccessRunsTheWork();

private:
    // Each call opens another QSettings on the same INI file. Such objects share their data within
    // one process, so a value set through a store's own object is seen here at once.
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(m_dir->filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    }
    QString makeFolder(const QString &name) const
    {
        const QString path = m_dir->filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // A missing value or one of another type turns into an empty map, so isEmpty() also holds when
    // nothing was ever saved.
    QVariantMap storedMap() const { return settings()->value(QStringLiteral("bookmarks")).toMap(); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_ZidiSecurityBookmarkStore::init()
{
    // The assignment deletes the previous test's directory together with its defaults.ini.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_ZidiSecurityBookmarkStore::sameFolderWrittenTwoWaysIsOneEntry()
{
    ZidiSecurityBookmarkStore store(QStringLiteral("bookmarks"), settings());
    const QString folder = makeFolder(QStringLiteral("Projects"));
    QVERIFY(store.saveBookmark(QUrl::fromLocalFile(folder)));
    // The suffix "/." names the same folder, so this save must land on the key of the first: the
    // map keeps one key ending in "Projects".
    QVERIFY(store.saveBookmark(QUrl::fromLocalFile(folder + QStringLiteral("/."))));
    QCOMPARE(storedMap().keys(), QStringList{folder});
    QCOMPARE(store.resolveAllBookmarks(), QList<QUrl>{QUrl::fromLocalFile(folder)});
}

void tst_ZidiSecurityBookmarkStore::removeMatchesThePathExactly()
{
    ZidiSecurityBookmarkStore store(QStringLiteral("bookmarks"), settings());
    const QString folder = makeFolder(QStringLiteral("Music"));
    QVERIFY(store.saveBookmark(QUrl::fromLocalFile(folder)));

    // With the slash this is another text than the stored key, and removal does not tidy the path
    // first, so the entry stays.
    store.removeBookmark(folder + u'/');
    QCOMPARE(storedMap().size(), 1);
    store.removeBookmark(folder);
    QVERIFY(storedMap().isEmpty());
    QVERIFY(store.resolveAllBookmarks().isEmpty());
}

void tst_ZidiSecurityBookmarkStore::deletedFolderIsStaleButKept()
{
    ZidiSecurityBookmarkStore store(QStringLiteral("bookmarks"), settings());
    const QString kept = makeFolder(QStringLiteral("kept"));
    const QString gone = makeFolder(QStringLiteral("gone"));
    QVERIFY(store.saveBookmark(QUrl::fromLocalFile(kept)));
    QVERIFY(store.saveBookmark(QUrl::fromLocalFile(gone)));
    QVERIFY(QDir(gone).removeRecursively());

    const QByteArray goneData = storedMap().value(gone).toByteArray();
    QVERIFY(ZidiSecurityBookmarkStore::resolve(goneData).isStale);
    QCOMPARE(store.resolveAllBookmarks(), QList<QUrl>{QUrl::fromLocalFile(kept)});
    // The stale entry is skipped in the answer but still stored, which is what lets it return
    // below.
    QCOMPARE(storedMap().size(), 2);

    // The folder comes back (a remounted disk): so does the bookmark.
    makeFolder(QStringLiteral("gone"));
    QCOMPARE(store.resolveAllBookmarks().size(), 2);
}

void tst_ZidiSecurityBookmarkStore::entriesComeBackSortedAfterRestart()
{
    const QStringList names{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b/inner")};
    {
        // The block ends this store before the next is made, so the second one can learn the
        // folders only from the settings.
        ZidiSecurityBookmarkStore store(QStringLiteral("bookmarks"), settings());
        for (const QString &name : names)
            QVERIFY(store.saveBookmark(QUrl::fromLocalFile(makeFolder(name))));
    }
    ZidiSecurityBookmarkStore reopened(QStringLiteral("bookmarks"), settings());
    const QList<QUrl> expected{QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("a"))),
                               QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("b/inner"))),
                               QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("c")))};
    QCOMPARE(reopened.resolveAllBookmarks(), expected);
}

void tst_ZidiSecurityBookmarkStore::unusableStoredValuesGiveNothing_data()
{
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("missing") << QVariant();
    QTest::newRow("not a map") << QVariant(QStringLiteral("/tmp"));
    QTest::newRow("empty map") << QVariant(QVariantMap());
    // The key is a usable path, so this row fails on its value alone: 42 is a number, not bytes.
    QTest::newRow("value not bytes") << QVariant(QVariantMap{{QStringLiteral("/tmp"), 42}});
    QTest::newRow("relative path") << QVariant(QVariantMap{{QStringLiteral("x"), QByteArray("x")}});
}

void tst_ZidiSecurityBookmarkStore::unusableStoredValuesGiveNothing()
{
    QFETCH(QVariant, stored);

    // An invalid QVariant stands for a key that was never written, so nothing is set for the
    // "missing" row.
    if (stored.isValid())
        settings()->setValue(QStringLiteral("bookmarks"), stored);
    ZidiSecurityBookmarkStore store(QStringLiteral("bookmarks"), settings());
    QVERIFY(store.resolveAllBookmarks().isEmpty());
}

void tst_ZidiSecurityBookmarkStore::refusesWhatCannotBeBookmarked_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<ZidiBookmarkError::Kind>("kind");

    QTest::newRow("web address") << QUrl(QStringLiteral("https://example.org/folder"))
                                 << ZidiBookmarkError::Kind::notAFile;
    QTest::newRow("empty") << QUrl() << ZidiBookmarkError::Kind::notAFile;
    // A proper file URL that fails only because the folder does not exist, hence a kind of its
    // own.
    QTest::newRow("missing folder") << QUrl::fromLocalFile(QStringLiteral("/nonexistent/vozozodod/folder"))
                                    << ZidiBookmarkError::Kind::missing;
}

void tst_ZidiSecurityBookmarkStore::refusesWhatCannotBeBookmarked()
{
    QFETCH(QUrl, url);
    QFETCH(ZidiBookmarkError::Kind, kind);

    ZidiSecurityBookmarkStore store(QStringLiteral("bookmarks"), settings());
    const auto saved = store.saveBookmark(url);
    QVERIFY(!saved);
    QCOMPARE(saved.error().kind, kind);
    QVERIFY(!saved.error().description().isEmpty());
    // A refused save must leave no entry behind.
    QVERIFY(storedMap().isEmpty());
}

void tst_ZidiSecurityBookmarkStore::scopedAccessRunsTheWork()
{
    int runs = 0;
    // The folder does not exist, yet the work must run exactly once and its return value come
    // through unchanged.
    const QString result = ZidiSecurityBookmarkStore::withScopedAccess(QUrl::fromLocalFile(QStringLiteral("/nowhere")), [&] {
        ++runs;
        return QStringLiteral("done");
    });
    QCOMPARE(runs, 1);
    QCOMPARE(result, QStringLiteral("done"));
}

QTEST_GUILESS_MAIN(tst_ZidiSecurityBookmarkStore)
#include "tst_ZidiSecurityBookmarkStore.moc"
