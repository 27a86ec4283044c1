/*
 * Checks how the store picks the text for a language, using real pack files in temporary folders.
 * A lookup goes from the override pack to the call site texts for English and Turkish, or to the
 * language's packs, then a fallback language, and ends at the English text. Packs are read when a
 * language is first needed and then cached, so a test that writes a file after a lookup has to
 * reload or register a folder before the change shows. Most tests build their own store, while the
 * one for zidiText goes through the shared store and the settings.
 */
#include "RedaZav/Foundation/ZidiSettings.h"
#include "RedaZav/Localization/ZidiLocalizationStore.h"
#include "RedaZav/Localization/ZidiText.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

ZidiLanguage lang(ZidiLanguage::Code code)
{
    return ZidiLanguage(code);
}

// Builds a pack with one entry, such as {"strings":{"Save":"Sichern"}}. Nothing is escaped, so a
// quote or backslash in an argument would give broken JSON. Callers repeat the text of s_save as a
// literal, and the two must stay equal or the lookups miss.
QByteArray strings(const char *english, const char *translated)
{
    return QByteArray("{\"strings\":{\"") + english + "\":\"" + translated + "\"}}";
}

// A text no pack shipped with the program could hold.
const QString s_save = QStringLiteral("Save (test fixture)");

} // namespace

class tst_ZidiLocalizationStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before each row of a test, but the data functions run earlier. They must
    // therefore not call folder(), since m_folders is not set up for them.
    void init();
    void cleanup();

    void englishAndTurkishComeFromTheCallSite_data();
    void englishAndTurkishComeFromTheCallSite();
    void overridesWinForEveryLanguage_data();
    void overridesWinForEveryLanguage();
    void packTextsByKeyAndEnglishText();
    void templatesFromPacks();
    void fallbackLanguages_data();
    void fallbackLanguages();
    void folderPrecedence();
    void reRegisteringKeepsTheOrder();
    void candidateDirectories();
    void entriesMergeAcrossFolders();
    void compressedPacksAreSkipped();
    void brokenPacksAreSkipped_data();
    void brokenPacksAreSkipped();
    void missingLanguageIsCachedUntilReload();
    void preloadReadsNow();
    void loadJSONPack_data();
    void loadJSONPack();
    void failedLoadKeepsOverrides();
    void zidiTextUsesCurrentLanguage();
    void concurrentLookupsWhileReloading();

private:
    // The suite and custom pack folders lie below this environment's data home, so it has to exist
    // before a test writes packs there.
    std::unique_ptr<ZidiTestEnvironment> m_environment;
    std::unique_ptr<QTemporaryDir> m_folders;
    // Gives a path inside the temporary folder without creating anything, so it also serves for
    // folders meant to be missing.
    QString folder(const QString &name) const { return m_folders->filePath(name); }
};

void tst_ZidiLocalizationStore::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    m_folders = std::make_unique<QTemporaryDir>();
}

void tst_ZidiLocalizationStore::cleanup()
{
    // Released in the reverse order of init(). QTemporaryDir deletes its files when it is
    // destroyed, so packs do not carry over to the next row.
    m_folders.reset();
    m_environment.reset();
}

void tst_ZidiLocalizationStore::englishAndTurkishComeFromTheCallSite_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("tr");
    QTest::addColumn<QString>("expected");

    QTest::newRow("turkish") << lang(ZidiLanguage::tr) << "Kaydet" << "Kaydet";
    // An empty Turkish text counts as missing, and the English one is shown instead.
    QTest::newRow("turkish empty") << lang(ZidiLanguage::tr) << "" << s_save;
    QTest::newRow("english") << lang(ZidiLanguage::en) << "Kaydet" << s_save;
}

void tst_ZidiLocalizationStore::englishAndTurkishComeFromTheCallSite()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, tr);
    QFETCH(QString, expected);
    // Packs for both languages exist but are never read.
    zidiWriteFile(folder("packs/tr.json"), strings("Save (test fixture)", "PACK"));
    // If a pack were consulted for these two languages, "PACK" would come back instead of the
    // expected text.
    zidiWriteFile(folder("packs/en.json"), strings("Save (test fixture)", "PACK"));
    ZidiLocalizationStore store({folder("packs")});
    QCOMPARE(store.resolve(QString(), s_save, tr, language), expected);
}

void tst_ZidiLocalizationStore::overridesWinForEveryLanguage_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::newRow("en") << lang(ZidiLanguage::en);
    QTest::newRow("tr") << lang(ZidiLanguage::tr);
    QTest::newRow("de") << lang(ZidiLanguage::de);
}

void tst_ZidiLocalizationStore::overridesWinForEveryLanguage()
{
    QFETCH(ZidiLanguage, language);
    zidiWriteFile(folder("packs/de.json"), strings("Save (test fixture)", "Speichern"));
    // A plain map with no "strings" object around it. It holds one entry by English text, one by
    // key, and one empty value of each sort.
    zidiWriteFile(folder("override.json"),
              R"j({"Save (test fixture)":"Store!","save.key":"By key","Cancel":"","cancel.key":""})j");
    ZidiLocalizationStore store({folder("packs")});
    QVERIFY(store.loadJSONPack(folder("override.json")));

    QCOMPARE(store.resolve(QString(), s_save, QStringLiteral("Kaydet"), language), QStringLiteral("Store!"));
    // The override matches by key as well as by English text, and the key goes first: "By key"
    // wins over "Store!" although both entries fit this call.
    QCOMPARE(store.resolve(QStringLiteral("save.key"), s_save, QStringLiteral("Kaydet"), language),
             QStringLiteral("By key"));
    // Empty override values count as absent.
    const QString cancel = store.resolve(QStringLiteral("cancel.key"), QStringLiteral("Cancel"),
                                         QStringLiteral("İptal"), language);
    // With the empty overrides ignored, Turkish takes its call site text. German has no "Cancel"
    // in its pack and ends at the English text.
    QCOMPARE(cancel, language == lang(ZidiLanguage::tr) ? QStringLiteral("İptal") : QStringLiteral("Cancel"));

    // Without the override, each language goes back to its usual source: German to the pack,
    // Turkish to the call site and English to the text itself.
    store.clearCustomPack();
    QCOMPARE(store.resolve(QString(), s_save, QStringLiteral("Kaydet"), language),
             language == lang(ZidiLanguage::de) ? QStringLiteral("Speichern")
             : language == lang(ZidiLanguage::tr) ? QStringLiteral("Kaydet")
                                                  : s_save);
}

void tst_ZidiLocalizationStore::packTextsByKeyAndEnglishText()
{
    zidiWriteFile(folder("packs/de.json"),
              R"j({"code":"de","strings":{"settings.title":"Einstellungen","Settings":"Optionen","Empty":""}})j");
    ZidiLocalizationStore store({folder("packs")});
    const ZidiLanguage de = lang(ZidiLanguage::de);
    QCOMPARE(store.resolve(QStringLiteral("settings.title"), QStringLiteral("Settings"), {}, de),
             QStringLiteral("Einstellungen"));
    // An unknown key does not end the search. The English text is tried next and finds "Optionen".
    QCOMPARE(store.resolve(QStringLiteral("unknown.key"), QStringLiteral("Settings"), {}, de),
             QStringLiteral("Optionen"));
    // string() is expected to give the same answer as resolve() for the same arguments.
    QCOMPARE(store.string(QString(), QStringLiteral("Settings"), {}, de), QStringLiteral("Optionen"));
    // An empty translation is not used.
    QCOMPARE(store.resolve(QString(), QStringLiteral("Empty"), {}, de), QStringLiteral("Empty"));
    QCOMPARE(store.resolve(QString(), QStringLiteral("Not translated"), {}, de), QStringLiteral("Not translated"));
}

void tst_ZidiLocalizationStore::templatesFromPacks()
{
    // "{0}{1}" has no literal text and cannot compile. It must be dropped alone, without costing
    // the pack its two usable templates.
    zidiWriteFile(folder("packs/de.json"), QString::fromUtf8(R"j({"templates":{
        "Deleted {0} items":"{0} Elemente gelöscht",
        "{0} of {1} done":"{0}/{1} fertig",
        "{0}{1}":"broken"}})j").toUtf8());
    ZidiLocalizationStore store({folder("packs")});
    const ZidiLanguage de = lang(ZidiLanguage::de);
    QCOMPARE(store.resolve(QString(), QStringLiteral("Deleted 12 items"), {}, de),
             QString::fromUtf8("12 Elemente gelöscht"));
    // {0} would be empty here, so no template fits and the text comes back unchanged, with both
    // spaces.
    QCOMPARE(store.resolve(QString(), QStringLiteral("Deleted  items"), {}, de), QStringLiteral("Deleted  items"));
    // This template begins with a placeholder, so it is found by its ending " done". {0} becomes
    // "3" and {1} becomes "4".
    QCOMPARE(store.resolve(QString(), QStringLiteral("3 of 4 done"), {}, de), QStringLiteral("3/4 fertig"));
}

void tst_ZidiLocalizationStore::fallbackLanguages_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("expected");

    QTest::newRow("pt-PT uses pt-BR") << lang(ZidiLanguage::ptPT) << "BR";
    QTest::newRow("zh-Hant uses zh-Hans") << lang(ZidiLanguage::zhHant) << "Hans";
    QTest::newRow("pt-PT own text first") << lang(ZidiLanguage::ptPT) << "PT";
    // The fallback is set for particular languages and does not cover related ones in general, so
    // Spanish ends at the English text.
    QTest::newRow("es does not use pt-BR") << lang(ZidiLanguage::es) << "Save (test fixture)";
    QTest::newRow("pt-BR does not use pt-PT") << lang(ZidiLanguage::ptBR) << "BR";
}

void tst_ZidiLocalizationStore::fallbackLanguages()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, expected);
    zidiWriteFile(folder("packs/pt-BR.json"), strings("Save (test fixture)", "BR"));
    zidiWriteFile(folder("packs/zh-Hans.json"), strings("Save (test fixture)", "Hans"));
    // The row's name decides whether the pt-PT pack exists. Renaming that row without this check
    // would leave the file out, and the result would be "BR".
    if (QByteArray(QTest::currentDataTag()).contains("own text"))
        zidiWriteFile(folder("packs/pt-PT.json"), strings("Save (test fixture)", "PT"));
    ZidiLocalizationStore store({folder("packs")});
    QCOMPARE(store.resolve(QString(), s_save, {}, language), expected);
}

void tst_ZidiLocalizationStore::folderPrecedence()
{
    const ZidiLanguage de = lang(ZidiLanguage::de);
    zidiWriteFile(ZidiLocalizationStore::sharedSuiteLocalizationsDirectory() + "/de.json", strings("Save (test fixture)", "suite"));
    // No folders are given, so the store has just its built-in places to search. The steps below
    // add packs from the lowest rank to the highest, and each new one must win over those before
    // it.
    ZidiLocalizationStore store;
    QCOMPARE(store.resolve(QString(), s_save, {}, de), QStringLiteral("suite"));

    zidiWriteFile(ZidiLocalizationStore::customLanguagePacksDirectory() + "/de.json", strings("Save (test fixture)", "custom"));
    // German is already cached from the lookup above, so the new file stays unseen until the
    // reload.
    store.reloadCatalogs();
    QCOMPARE(store.resolve(QString(), s_save, {}, de), QStringLiteral("custom"));

    zidiWriteFile(folder("first/de.json"), strings("Save (test fixture)", "first"));
    // Registering drops the cached packs by itself, so no reload is needed here. The folder
    // registered last is searched first, which is why "second" wins further down.
    store.registerSearchDirectory(folder("first"));
    QCOMPARE(store.resolve(QString(), s_save, {}, de), QStringLiteral("first"));

    zidiWriteFile(folder("second/de.json"), strings("Save (test fixture)", "second"));
    store.registerSearchDirectory(folder("second"));
    QCOMPARE(store.resolve(QString(), s_save, {}, de), QStringLiteral("second"));
}

void tst_ZidiLocalizationStore::reRegisteringKeepsTheOrder()
{
    zidiWriteFile(folder("first/de.json"), strings("Save (test fixture)", "first"));
    zidiWriteFile(folder("second/de.json"), strings("Save (test fixture)", "second"));
    ZidiLocalizationStore store;
    store.registerSearchDirectory(folder("first"));
    store.registerSearchDirectory(folder("second"));
    // The trailing slash must not make this a new folder. If it did, "first" would move to the
    // front and its text would win.
    store.registerSearchDirectory(folder("first") + "/");
    QCOMPARE(store.resolve(QString(), s_save, {}, lang(ZidiLanguage::de)), QStringLiteral("second"));
}

void tst_ZidiLocalizationStore::candidateDirectories()
{
    ZidiLocalizationStore store({folder("given")});
    store.registerSearchDirectory(folder("registered"));
    const QString suite = m_environment->dataHome() + "/ZezuvadEd/Localizations";
    // From highest to lowest rank: registered folders, folders given to the constructor, custom
    // packs, packs built in as Qt resources, the suite folder and the development folder. The test
    // creates neither "given" nor "registered", so folders are listed whether they exist or not.
    QCOMPARE(store.candidateDirectories(),
             QStringList({folder("registered"), folder("given"), suite + "/Custom", ":/RedaZav/Localizations", suite,
                          ZidiLocalizationStore::developmentPacksDirectory()}));
}

void tst_ZidiLocalizationStore::entriesMergeAcrossFolders()
{
    // Folders are merged entry by entry, not pack by pack. The higher folder wins for A, while B
    // and the template, which it lacks, still come from the lower one.
    zidiWriteFile(folder("high/de.json"), R"j({"strings":{"A (fixture)":"high A"}})j");
    zidiWriteFile(folder("low/de.json"), R"j({"strings":{"A (fixture)":"low A","B (fixture)":"low B"},
        "templates":{"Moved {0} (fixture)":"{0} bewegt"}})j");
    ZidiLocalizationStore store({folder("high"), folder("low")});
    const ZidiLanguage de = lang(ZidiLanguage::de);
    QCOMPARE(store.resolve(QString(), QStringLiteral("A (fixture)"), {}, de), QStringLiteral("high A"));
    QCOMPARE(store.resolve(QString(), QStringLiteral("B (fixture)"), {}, de), QStringLiteral("low B"));
    QCOMPARE(store.resolve(QString(), QStringLiteral("Moved 3 (fixture)"), {}, de), QStringLiteral("3 bewegt"));
}

void tst_ZidiLocalizationStore::compressedPacksAreSkipped()
{
    // Compressed packs cannot be read on this system; the plain pack next to
    // one is used instead, even when the "compressed" file holds plain JSON.
    zidiWriteFile(folder("packs/de.json.lzfse"), strings("Save (test fixture)", "compressed"));
    zidiWriteFile(folder("packs/de.json"), strings("Save (test fixture)", "plain"));
    zidiWriteFile(folder("packs/fr.json.LZFSE"), strings("Save (test fixture)", "compressed"));
    ZidiLocalizationStore store({folder("packs")});
    // The expectation has to be set before the lookup that causes the warning. QTest also fails
    // the test if the message never arrives, so this proves that the skipped file is reported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("de\\.json\\.lzfse.*compressed"));
    QCOMPARE(store.resolve(QString(), s_save, {}, lang(ZidiLanguage::de)), QStringLiteral("plain"));
}

void tst_ZidiLocalizationStore::brokenPacksAreSkipped_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("isFolder");

    QTest::newRow("corrupt") << QByteArray("\x89PNG\r\n\x1a\n") << false;
    QTest::newRow("truncated") << QByteArray(R"j({"strings":{"Save (test fixture)":"ka)j") << false;
    QTest::newRow("strings as array") << QByteArray(R"j({"strings":["Save (test fixture)"]})j") << false;
    QTest::newRow("value as number") << QByteArray(R"j({"strings":{"Save (test fixture)":1}})j") << false;
    // This is valid JSON with the right types, but it holds no entries. The store is expected to
    // warn about it and move on, as it does for a corrupt file.
    QTest::newRow("empty pack objects") << QByteArray(R"j({"strings":{},"templates":{}})j") << false;
    QTest::newRow("top-level array") << QByteArray("[]") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("folder in its place") << QByteArray() << true;
}

void tst_ZidiLocalizationStore::brokenPacksAreSkipped()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, isFolder);
    if (isFolder)
        QVERIFY(QDir().mkpath(folder("broken/de.json")));
    else
        zidiWriteFile(folder("broken/de.json"), content);
    zidiWriteFile(folder("good/de.json"), strings("Save (test fixture)", "good"));
    // The broken folder ranks first, so "good" can come back only if the store goes on after the
    // bad pack.
    ZidiLocalizationStore store({folder("broken"), folder("good")});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("broken/de\\.json"));
    QCOMPARE(store.resolve(QString(), s_save, {}, lang(ZidiLanguage::de)), QStringLiteral("good"));
}

void tst_ZidiLocalizationStore::missingLanguageIsCachedUntilReload()
{
    ZidiLocalizationStore store({folder("packs")});
    const ZidiLanguage fi = lang(ZidiLanguage::fi);
    // This lookup finds no pack, and that result is cached too. The file written next therefore
    // has no effect until the reload.
    QCOMPARE(store.resolve(QString(), s_save, {}, fi), s_save);
    zidiWriteFile(folder("packs/fi.json"), strings("Save (test fixture)", "Tallenna"));
    QCOMPARE(store.resolve(QString(), s_save, {}, fi), s_save);
    store.reloadCatalogs();
    QCOMPARE(store.resolve(QString(), s_save, {}, fi), QStringLiteral("Tallenna"));

    // A registration also reads the packs again.
    zidiWriteFile(folder("packs/fi.json"), strings("Save (test fixture)", "Talleta"));
    // The new folder does not even exist. Registering it is enough to have the packs read again,
    // which brings in the changed text.
    store.registerSearchDirectory(folder("elsewhere"));
    QCOMPARE(store.resolve(QString(), s_save, {}, fi), QStringLiteral("Talleta"));
}

void tst_ZidiLocalizationStore::preloadReadsNow()
{
    zidiWriteFile(folder("packs/it.json"), strings("Save (test fixture)", "Salva"));
    ZidiLocalizationStore store({folder("packs")});
    store.preloadIfNeeded(lang(ZidiLanguage::it));
    // With the file gone, "Salva" can come only from what the preload put in memory. A store that
    // waited for the first lookup would give the English text.
    QVERIFY(QFile::remove(folder("packs/it.json")));
    QCOMPARE(store.resolve(QString(), s_save, {}, lang(ZidiLanguage::it)), QStringLiteral("Salva"));
}

void tst_ZidiLocalizationStore::loadJSONPack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<ZidiLocalizationPackError::Kind>("error");
    QTest::addColumn<QString>("expected");

    using Kind = ZidiLocalizationPackError::Kind;
    // Rows that load still need a value in the error column, but the test does not look at it for
    // them.
    QTest::newRow("plain map") << "o.json" << QByteArray(R"j({"Save (test fixture)":"Plain"})j") << true
                               << Kind::UnreadableFile << "Plain";
    // The template would turn "Save me" into "T me" if override templates were used, and the test
    // checks that the text stays as it is. The code "x" does not stop the pack from loading.
    QTest::newRow("pack strings") << "o.json"
                                  << QByteArray(R"j({"code":"x","strings":{"Save (test fixture)":"Packed"},
                                                    "templates":{"Save {0}":"T {0}"}})j")
                                  << true << Kind::UnreadableFile << "Packed";
    // An empty name tells the test to write no file and to use a path that does not exist.
    QTest::newRow("missing") << "" << QByteArray() << false << Kind::UnreadableFile << "";
    // The content would load as a plain map, so the file name alone has to cause the refusal.
    QTest::newRow("compressed") << "o.json.lzfse" << QByteArray(R"j({"Save (test fixture)":"Plain"})j") << false
                                << Kind::CompressedPack << "";
    QTest::newRow("corrupt") << "o.json" << QByteArray("not json") << false << Kind::InvalidPack << "";
    QTest::newRow("wrong types") << "o.json" << QByteArray(R"j({"strings":{"a":[]}})j") << false << Kind::InvalidPack
                                 << "";
}

void tst_ZidiLocalizationStore::loadJSONPack()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);
    QFETCH(ZidiLocalizationPackError::Kind, error);
    QFETCH(QString, expected);
    const QString path = name.isEmpty() ? folder("missing.json") : folder(name);
    if (!name.isEmpty())
        zidiWriteFile(path, content);
    ZidiLocalizationStore store;
    const auto result = store.loadJSONPack(path);
    QCOMPARE(result.has_value(), loads);
    if (loads) {
        // English reads no packs, so the expected text can come only from the override.
        QCOMPARE(store.resolve(QString(), s_save, {}, lang(ZidiLanguage::en)), expected);
        // Templates of an override pack are not used.
        QCOMPARE(store.resolve(QString(), QStringLiteral("Save me"), {}, lang(ZidiLanguage::en)),
                 QStringLiteral("Save me"));
        return;
    }
    QCOMPARE(result.error().kind, error);
    // The error carries the path as the caller gave it, and the description has to contain it so
    // that a message can name the file.
    QCOMPARE(result.error().path, path);
    QVERIFY(result.error().description(lang(ZidiLanguage::en)).contains(path));
    // The description follows the language passed in, so the Turkish and English wording must
    // differ.
    QVERIFY(result.error().description(lang(ZidiLanguage::tr)) != result.error().description(lang(ZidiLanguage::en)));
}

void tst_ZidiLocalizationStore::failedLoadKeepsOverrides()
{
    zidiWriteFile(folder("good.json"), R"j({"Save (test fixture)":"Kept"})j");
    zidiWriteFile(folder("bad.json"), "{");
    ZidiLocalizationStore store;
    QVERIFY(store.loadJSONPack(folder("good.json")));
    // A failed load must leave the earlier overrides in place, so the old entries may be replaced
    // only once the new file has been read in full.
    QVERIFY(!store.loadJSONPack(folder("bad.json")));
    QCOMPARE(store.resolve(QString(), s_save, {}, lang(ZidiLanguage::tr)), QStringLiteral("Kept"));
}

void tst_ZidiLocalizationStore::zidiTextUsesCurrentLanguage()
{
    zidiWriteFile(ZidiLocalizationStore::customLanguagePacksDirectory() + "/nl.json", strings("Save (test fixture)", "Opslaan"));
    // The shared store may already have looked for Dutch packs, so it has to forget them before it
    // can see the file just written.
    ZidiLocalizationStore::shared().reloadCatalogs();
    ZidiSettings::open()->setValue(ZidiLanguage::defaultsKey(), QStringLiteral("nl"));
    QCOMPARE(zidiText(s_save, QStringLiteral("Kaydet")), QStringLiteral("Opslaan"));
    // The language is changed without a reload, so zidiText() has to pick up the setting on a
    // later call.
    ZidiSettings::open()->setValue(ZidiLanguage::defaultsKey(), QStringLiteral("tr"));
    QCOMPARE(zidiText(s_save, QStringLiteral("Kaydet")), QStringLiteral("Kaydet"));
    // A language passed in wins over the one in the settings, which is still Turkish here.
    QCOMPARE(zidiText(s_save, QStringLiteral("Kaydet"), lang(ZidiLanguage::nl)), QStringLiteral("Opslaan"));
    // The Dutch text comes from this test's own data folder and must not stay cached in the shared
    // store for later tests.
    ZidiLocalizationStore::shared().reloadCatalogs();
}

void tst_ZidiLocalizationStore::concurrentLookupsWhileReloading()
{
    zidiWriteFile(folder("packs/de.json"), strings("Save (test fixture)", "Speichern"));
    ZidiLocalizationStore store({folder("packs")});
    // The readers count wrong answers instead of checking them, since a QCOMPARE in a thread would
    // return from the lambda alone and not from the test.
    std::atomic<int> wrong = 0;
    std::atomic<bool> stop = false;
    std::vector<std::unique_ptr<QThread>> readers;
    for (int i = 0; i < 3; ++i) {
        // The lambda holds references to store, stop and wrong, so these must outlive the threads.
        // They are declared before the readers for that reason.
        readers.emplace_back(QThread::create([&] {
            while (!stop.load()) {
                // The German pack stays on disk throughout, so the answer should not change. A
                // lookup that met a half-emptied cache would give the English text and be counted.
                if (store.resolve(QString(), s_save, {}, ZidiLanguage(ZidiLanguage::de)) != QStringLiteral("Speichern"))
                    ++wrong;
            }
        }));
        readers.back()->start();
    }
    for (int i = 0; i < 200; ++i) {
        store.reloadCatalogs();
        // Cycles through empty0, empty1 and empty2. The first three rounds add folders and later
        // ones register known folders again, so both paths run against the readers. None of them
        // holds a pack.
        store.registerSearchDirectory(folder(QStringLiteral("empty%1").arg(i % 3)));
    }
    // Must come before the waits, because the readers loop until they see it. Each wait gives up
    // after 30 seconds, so a deadlock fails the test instead of hanging it.
    stop = true;
    for (const auto &reader : readers)
        QVERIFY(reader->wait(30000));
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(tst_ZidiLocalizationStore)
#include "tst_ZidiLocalizationStore.moc"
