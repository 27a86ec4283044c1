// The storage service on real folders: defaults for missing files, caps on
// write, file modes, that a file which failed to load is set aside before
// anything is written over it, and that every save says whether it reached
// the disk (a small disk of the test's own made read-only or full).
#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Storage/VoiceStorageCoding.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"

#include "tests/support/ZidiSmallDisk.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include "RedaZav/AppFrame/ZidiDataFolderGate.h"
#include "RedaZav/AppFrame/ZidiInstanceLock.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Logging/ZidiAppLogger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <thread>

#include <sys/stat.h>

class tst_VoiceStorageService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void defaultFolderIsCreatedOnFirstSave();
    void filesArePrivate();
    void historyAndMeetingsAreCappedOnWrite_data();
    void historyAndMeetingsAreCappedOnWrite();
    void roundTripsEveryFile();
    void dictionaryDefaultsOnlyWithoutFile_data();
    void dictionaryDefaultsOnlyWithoutFile();
    void unreadableFileIsSetAsideBeforeSave_data();
    void unreadableFileIsSetAsideBeforeSave();
    void hugeFileIsNotRead();
    void specialFileAtDataPathIsSetAside_data();
    void specialFileAtDataPathIsSetAside();
    void symlinkedFileKeepsItsLink();
    void olderSettingsKeepTheirKeys();
    void badSettingsKeyKeepsTheRestAndTheFile();
    void unwritableValueLeavesThePreviousFile();
    void saveTellsWhetherItWasWritten_data();
    void saveTellsWhetherItWasWritten();
    void recordingPaths();
    void recordingWithoutTheLockJoinsTheRecordingsFolder_data();
    void recordingWithoutTheLockJoinsTheRecordingsFolder();
    void recordingsWithoutTheLockOutliveALogout();
    void sweepRemovesPartsOfInterruptedMoves();
    void meetingOfACopyToldAnotherHoldsTheFolderStaysWhole();
    void somethingElseWhereRecordingsWithoutTheLockGo_data();
    void somethingElseWhereRecordingsWithoutTheLockGo();
    void nothingWrittenWithoutTheFoldersLock();
    void ownItemsJoinTheListsAnotherCopyStored_data();
    void ownItemsJoinTheListsAnotherCopyStored();
    void speakerLevelsKeptBesideTheRecording_data();
    void speakerLevelsKeptBesideTheRecording();
    void concurrentSavesAndLoadsNeverSeeHalfAFile();

private:
    QString base() const { return m_environment.root() + QStringLiteral("/store"); }
    QString file(const QString &name) const { return base() + u'/' + name; }
    QStringList setAside(const QString &name) const;
    static QList<DictationHistoryItem> history(int count);

    // One environment for the class: the shared app logger keeps the folder
    // it found first.
    ZidiTestEnvironment m_environment;
};

QStringList tst_VoiceStorageService::setAside(const QString &name) const
{
    return QDir(base()).entryList({name + QStringLiteral(".unreadable-*")}, QDir::Files | QDir::Dirs | QDir::System);
}

QList<DictationHistoryItem> tst_VoiceStorageService::history(int count)
{
    QList<DictationHistoryItem> items;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1741944413589, Qt::UTC);
    for (int i = 0; i < count; ++i)
        items.append({QUuid::createUuid(), start.addSecs(-i), QString::number(i), QStringLiteral("Text %1").arg(i), 1.5,
                      VoiceLanguageMode::english, TranscriptionEngineKind::appleOnDevice,
                      i % 2 ? std::optional<QString>("Editor") : std::nullopt});
    return items;
}

void tst_VoiceStorageService::init()
{
    QDir(base()).removeRecursively();
}

void tst_VoiceStorageService::defaultFolderIsCreatedOnFirstSave()
{
    VoiceStorageService storage;
    const QString expected = m_environment.dataHome() + QStringLiteral("/ZezuvadEd/VozoZodod");
    QCOMPARE(storage.baseDirectory(), expected);
    QCOMPARE(storage.recordingsDirectory(), expected + QStringLiteral("/recordings"));
    QCOMPARE(storage.modelsDirectory(), expected + QStringLiteral("/models"));
    QCOMPARE(storage.loadHistory(), QList<DictationHistoryItem>());
    QCOMPARE(storage.loadSettings(), VoiceSettings::defaults());
    QVERIFY(!QFileInfo::exists(expected + QStringLiteral("/history.json")));
    storage.saveHistory({});
    QCOMPARE(zidiReadFile(expected + QStringLiteral("/history.json")).trimmed(), QByteArray("[\n]"));

    VoiceStorageService given(base());
    QCOMPARE(given.baseDirectory(), base());
}

void tst_VoiceStorageService::filesArePrivate()
{
    VoiceStorageService storage(base() + QStringLiteral("/nested"));
    storage.saveDictionary({});
    QCOMPARE(QFileInfo(base() + QStringLiteral("/nested/dictionary.json")).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(zidiFileMode(base() + QStringLiteral("/nested")) & 0777, 0700);
}

void tst_VoiceStorageService::historyAndMeetingsAreCappedOnWrite_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<int>("kept");
    QTest::newRow("600 capped at 500") << 600 << 500 << 500;
    QTest::newRow("under the cap") << 3 << 500 << 3;
    QTest::newRow("cap 0 keeps one") << 5 << 0 << 1;
    QTest::newRow("negative cap keeps one") << 5 << -7 << 1;
    QTest::newRow("empty") << 0 << 500 << 0;
}

void tst_VoiceStorageService::historyAndMeetingsAreCappedOnWrite()
{
    QFETCH(int, count);
    QFETCH(int, maxCount);
    QFETCH(int, kept);
    VoiceStorageService storage(base());
    const QList<DictationHistoryItem> items = history(count);
    storage.saveHistory(items, maxCount);
    QCOMPARE(storage.loadHistory(), items.first(kept));

    QList<MeetingSession> meetings;
    for (const DictationHistoryItem &item : items)
        meetings.append({item.id, item.finalText, item.timestamp, std::nullopt, {}, {}, {}, std::nullopt});
    storage.saveMeetings(meetings, maxCount);
    QCOMPARE(storage.loadMeetings(), meetings.first(kept));
}

void tst_VoiceStorageService::roundTripsEveryFile()
{
    VoiceStorageService storage(base());
    VoiceSettings settings;
    settings.language = VoiceLanguageMode::turkish;
    settings.whisperModelPath = QString();
    settings.vadSilenceTimeoutSeconds = 1.25;
    storage.saveSettings(settings);
    QCOMPARE(storage.loadSettings(), settings);
    QVERIFY(zidiReadFile(file("settings.json")).contains("\"whisperModelPath\": \"\""));

    QList<DictionaryReplacement> dictionary = DictionaryReplacement::defaultTechnicalEntries().first(2);
    dictionary.append({QUuid::createUuid(), QStringLiteral("ş ğ ı"), QStringLiteral("\"quoted\"\n"), true});
    storage.saveDictionary(dictionary);
    QCOMPARE(storage.loadDictionary(), dictionary);

    // A fresh instance reads what the first one wrote: nothing is cached.
    QCOMPARE(VoiceStorageService(base()).loadSettings(), settings);
    QVERIFY(setAside("settings.json").isEmpty());
}

void tst_VoiceStorageService::dictionaryDefaultsOnlyWithoutFile_data()
{
    QTest::addColumn<std::optional<QByteArray>>("content");
    QTest::addColumn<bool>("builtIn");
    QTest::newRow("no file") << std::optional<QByteArray>() << true;
    QTest::newRow("emptied by the user") << std::optional<QByteArray>("[]") << false;
    QTest::newRow("corrupt") << std::optional<QByteArray>("[{\"id\":") << true;
}

void tst_VoiceStorageService::dictionaryDefaultsOnlyWithoutFile()
{
    QFETCH(std::optional<QByteArray>, content);
    QFETCH(bool, builtIn);
    if (content)
        zidiWriteFile(file("dictionary.json"), *content);
    VoiceStorageService storage(base());
    QCOMPARE(storage.loadDictionary(),
             builtIn ? DictionaryReplacement::defaultTechnicalEntries() : QList<DictionaryReplacement>());
}

void tst_VoiceStorageService::unreadableFileIsSetAsideBeforeSave_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loadFirst");
    const QByteArray item = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2025-03-14T09:26:53.589Z",
        "rawText":"kept","finalText":"kept","durationSeconds":1,"language":"english","engine":"appleOnDevice"})";
    const QByteArray badItem = QByteArray(item).replace("english", "klingon");
    QTest::newRow("history with one bad item") << "history.json" << "[" + item + "," + badItem + "]" << true;
    QTest::newRow("history not JSON") << "history.json" << QByteArray("{{{") << true;
    QTest::newRow("history invalid UTF-8") << "history.json" << QByteArray("[\"\xff\xfe\"]") << true;
    QTest::newRow("history saved without loading first") << "history.json" << "[" + badItem + "]" << false;
    QTest::newRow("meetings truncated") << "meetings.json" << QByteArray("[{\"id\": \"E6") << true;
    QTest::newRow("dictionary wrong type") << "dictionary.json" << QByteArray("{\"entries\":[]}") << true;
    QTest::newRow("settings not an object") << "settings.json" << QByteArray("[true]") << true;
    QTest::newRow("settings saved without loading first") << "settings.json" << QByteArray("garbage") << false;
}

void tst_VoiceStorageService::unreadableFileIsSetAsideBeforeSave()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, loadFirst);
    zidiWriteFile(file(name), content);
    VoiceStorageService storage(base());
    // Loads (when asked) and reports whether the default came back, then saves.
    const auto loadAndSave = [&](bool load) {
        bool isDefault = true;
        if (name == "history.json") {
            if (load)
                isDefault = storage.loadHistory().isEmpty();
            storage.saveHistory(history(1));
        } else if (name == "meetings.json") {
            if (load)
                isDefault = storage.loadMeetings().isEmpty();
            storage.saveMeetings({});
        } else if (name == "dictionary.json") {
            if (load)
                isDefault = storage.loadDictionary() == DictionaryReplacement::defaultTechnicalEntries();
            storage.saveDictionary({});
        } else {
            if (load)
                isDefault = storage.loadSettings() == VoiceSettings::defaults();
            storage.saveSettings(VoiceSettings::defaults());
        }
        return isDefault;
    };
    QVERIFY(loadAndSave(loadFirst));

    const QStringList aside = setAside(name);
    QCOMPARE(aside.size(), 1);
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(name) + R"(\.unreadable-\d{8}T\d{6}Z$)")
                 .match(aside.first())
                 .hasMatch(),
             qPrintable(aside.first()));
    QCOMPARE(zidiReadFile(file(aside.first())), content);
    QVERIFY(!zidiReadFile(file(name)).isEmpty());

    // The new file loads, so later saves replace it without another copy.
    loadAndSave(true);
    QCOMPARE(setAside(name).size(), 1);

    const QList<ZidiLogEntry> log = ZidiAppLogger::shared("VozoZodod").recentEntries(20);
    QVERIFY(std::any_of(log.cbegin(), log.cend(), [&](const ZidiLogEntry &entry) {
        return entry.message.contains(aside.first());
    }));
}

void tst_VoiceStorageService::hugeFileIsNotRead()
{
    // Sparse: costs no disk space, but is far too large to load.
    zidiWriteFile(file("meetings.json"), "[");
    QVERIFY(QFile::resize(file("meetings.json"), VoiceStorageCoding::maxDocumentBytes + 1));
    VoiceStorageService storage(base());
    QCOMPARE(storage.loadMeetings(), QList<MeetingSession>());
    storage.saveMeetings({});
    QCOMPARE(setAside("meetings.json").size(), 1);
}

void tst_VoiceStorageService::specialFileAtDataPathIsSetAside_data()
{
    QTest::addColumn<QString>("kind");
    // A FIFO with no writer blocked the open forever, with the lock held; a
    // device has a size of 0 and an endless read.
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("link to a FIFO") << "link-fifo";
    QTest::newRow("folder") << "folder";
}

void tst_VoiceStorageService::specialFileAtDataPathIsSetAside()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(base()));
    const QByteArray path = QFile::encodeName(file("history.json"));
    const QByteArray fifo = QFile::encodeName(base() + QStringLiteral("/pipe"));
    if (kind == "fifo")
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (kind == "zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file("history.json")));
    else if (kind == "link-fifo")
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0 && QFile::link(QString::fromLocal8Bit(fifo), file("history.json")));
    else
        QVERIFY(QDir().mkpath(file("history.json")));

    VoiceStorageService storage(base());
    QCOMPARE(storage.loadHistory(), QList<DictationHistoryItem>());
    const QList<DictationHistoryItem> items = history(2);
    storage.saveHistory(items);
    QCOMPARE(storage.loadHistory(), items);
    QVERIFY(QFileInfo(file("history.json")).isFile());
    QVERIFY(!QFileInfo(file("history.json")).isSymLink());
    QCOMPARE(setAside("history.json").size(), 1);
}

void tst_VoiceStorageService::symlinkedFileKeepsItsLink()
{
    // The user keeps the history in a synced folder and links it in.
    const QString target = m_environment.root() + QStringLiteral("/synced/history.json");
    zidiWriteFile(target, "[]");
    QVERIFY(QDir().mkpath(base()));
    QVERIFY(QFile::link(target, file("history.json")));

    VoiceStorageService storage(base());
    QCOMPARE(storage.loadHistory(), QList<DictationHistoryItem>());
    const QList<DictationHistoryItem> items = history(3);
    storage.saveHistory(items);
    QVERIFY(QFileInfo(file("history.json")).isSymLink());
    QCOMPARE(QFileInfo(file("history.json")).symLinkTarget(), target);
    QCOMPARE(zidiFileMode(target), 0600);
    QCOMPARE(VoiceStorageService(base()).loadHistory(), items);
    storage.saveHistory(items.first(1));
    QCOMPARE(VoiceStorageCoding::decodeHistory(zidiReadFile(target)).value(), items.first(1));
    QVERIFY2(QDir(QFileInfo(target).path()).entryList(QDir::Files).size() == 1, "no temporary file left beside the target");
}

void tst_VoiceStorageService::olderSettingsKeepTheirKeys()
{
    VoiceSettings custom;
    custom.polishMode = TextPolishMode::email;
    custom.hideDockIcon = true;
    QJsonObject json = custom.toJson().value();
    json.remove("startInMenuBarOnly");
    json.remove("captureSystemAudioInMeetings");
    zidiWriteFile(file("settings.json"), QJsonDocument(json).toJson());

    VoiceStorageService storage(base());
    const VoiceSettings loaded = storage.loadSettings();
    QCOMPARE(loaded, custom);
    storage.saveSettings(loaded);
    QVERIFY2(setAside("settings.json").isEmpty(), "a file that merely lacks keys loses nothing when replaced");
    QVERIFY(zidiReadFile(file("settings.json")).contains("\"startInMenuBarOnly\": false"));
}

void tst_VoiceStorageService::badSettingsKeyKeepsTheRestAndTheFile()
{
    VoiceSettings custom;
    custom.preferredEngine = TranscriptionEngineKind::whisperCLI;
    QJsonObject json = custom.toJson().value();
    json.insert("language", "klingon");
    const QByteArray original = QJsonDocument(json).toJson();
    zidiWriteFile(file("settings.json"), original);

    VoiceStorageService storage(base());
    const VoiceSettings loaded = storage.loadSettings();
    QCOMPARE(loaded.preferredEngine, TranscriptionEngineKind::whisperCLI);
    QCOMPARE(loaded.language, VoiceLanguageMode::automatic);
    // The warning names the key that fell back, and does not claim that
    // every setting did.
    const ZidiLogEntry warning = ZidiAppLogger::shared("VozoZodod").recentEntries(1).value(0);
    QVERIFY2(warning.message.contains(QLatin1String("\"language\"")), qPrintable(warning.message));
    QVERIFY2(!warning.message.contains(QLatin1String("using defaults")), qPrintable(warning.message));
    storage.saveSettings(loaded);
    const QStringList aside = setAside("settings.json");
    QCOMPARE(aside.size(), 1);
    QCOMPARE(zidiReadFile(file(aside.first())), original);
}

void tst_VoiceStorageService::unwritableValueLeavesThePreviousFile()
{
    VoiceStorageService storage(base());
    storage.saveHistory(history(2));
    const QByteArray before = zidiReadFile(file("history.json"));
    QList<DictationHistoryItem> broken = history(3);
    broken[1].durationSeconds = std::numeric_limits<double>::infinity();
    storage.saveHistory(broken);
    QCOMPARE(zidiReadFile(file("history.json")), before);

    VoiceSettings settings;
    settings.vadSilenceThresholdDb = std::numeric_limits<float>::quiet_NaN();
    storage.saveSettings(settings);
    QVERIFY(!QFileInfo::exists(file("settings.json")));
}

void tst_VoiceStorageService::saveTellsWhetherItWasWritten_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fault"); // read-only, full, no folder
    QTest::addColumn<bool>("unreadable"); // the file on disk did not load

    for (const char *name : {"history.json", "dictionary.json", "settings.json", "meetings.json"}) {
        for (const char *fault : {"read-only", "full", "no folder"})
            QTest::addRow("%s, %s", name, fault) << name << fault << false;
    }
    QTest::newRow("history.json, read-only, over an unreadable file") << "history.json" << "read-only" << true;
    QTest::newRow("settings.json, full, over an unreadable file") << "settings.json" << "full" << true;
}

// Fails while the disk does, leaving what was stored; succeeds once it is
// mended, setting an unreadable file aside first as ever.
void tst_VoiceStorageService::saveTellsWhetherItWasWritten()
{
    QFETCH(QString, name);
    QFETCH(QString, fault);
    QFETCH(bool, unreadable);

    std::unique_ptr<ZidiSmallDisk> disk;
    QString folder;
    if (fault == u"no folder") {
        zidiWriteFile(file("blocker"), "a file where a folder should be");
        folder = file("blocker") + QStringLiteral("/inside");
    } else {
        disk = std::make_unique<ZidiSmallDisk>(256 * 1024);
        if (!disk->isValid())
            QSKIP("no private mount namespace for a small disk here");
        folder = disk->filePath(QStringLiteral("store"));
    }
    const QString path = folder + u'/' + name;
    // Saves version `version` of the file's value; whether it was written.
    const auto save = [&](VoiceStorageService &storage, int version) {
        if (name == u"history.json")
            return storage.saveHistory(history(version));
        if (name == u"dictionary.json")
            return storage.saveDictionary(DictionaryReplacement::defaultTechnicalEntries().first(version));
        if (name == u"meetings.json")
            return storage.saveMeetings({{QUuid::createUuid(), QString::number(version), QDateTime::currentDateTime(),
                                          std::nullopt, {}, {}, {}, std::nullopt}});
        VoiceSettings settings;
        settings.whisperModelPath = QString::number(version);
        return storage.saveSettings(settings);
    };
    // The version a fresh instance loads; 0 for the default.
    const auto loaded = [&] {
        VoiceStorageService storage(folder);
        if (name == u"history.json")
            return int(storage.loadHistory().size());
        if (name == u"dictionary.json") {
            const QList<DictionaryReplacement> entries = storage.loadDictionary();
            return entries == DictionaryReplacement::defaultTechnicalEntries() ? 0 : int(entries.size());
        }
        if (name == u"meetings.json")
            return storage.loadMeetings().value(0).title.toInt();
        return storage.loadSettings().whisperModelPath.toInt();
    };
    const QByteArray garbage = "{{{ not JSON";
    int stored = 0;
    if (fault != u"no folder") {
        if (unreadable) {
            zidiWriteFile(path, garbage);
        } else {
            VoiceStorageService seed(folder);
            QVERIFY(save(seed, 1));
            stored = 1;
        }
    }
    VoiceStorageService storage(folder);
    QCOMPARE(loaded(), stored);

    if (fault == u"read-only")
        QVERIFY(disk->makeReadOnly());
    else if (fault == u"full")
        QVERIFY(disk->fill());
    QVERIFY(!save(storage, 2));
    QVERIFY(!save(storage, 2)); // and again, as a retry does
    QCOMPARE(loaded(), stored);
    const auto setAsideHere = [&] {
        return QDir(folder).entryList({name + QStringLiteral(".unreadable-*")}, QDir::Files);
    };
    if (unreadable) {
        // Still on disk: where it was, or set aside (a rename needs no room).
        const QStringList aside = setAsideHere();
        QCOMPARE(aside.isEmpty() ? zidiReadFile(path) : zidiReadFile(folder + u'/' + aside.value(0)), garbage);
    }

    if (fault == u"read-only")
        QVERIFY(disk->makeWritable());
    else if (fault == u"full")
        QVERIFY(QFile::remove(disk->filePath(QStringLiteral("filler"))));
    else
        QVERIFY(QFile::remove(file("blocker")));
    QVERIFY(save(storage, 2));
    QCOMPARE(loaded(), 2);
    if (unreadable) {
        const QStringList aside = setAsideHere();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(zidiReadFile(folder + u'/' + aside.first()), garbage);
    }
}

void tst_VoiceStorageService::recordingPaths()
{
    VoiceStorageService storage(base());
    const QString first = storage.makeRecordingURL("dictation");
    const QString second = storage.makeRecordingURL("dictation");
    QVERIFY(QFileInfo(storage.recordingsDirectory()).isDir());
    QCOMPARE(QFileInfo(first).path(), storage.recordingsDirectory());
    const QRegularExpression pattern(R"(^dictation-\d{8}-\d{6}-[0-9a-f]{6}\.wav$)");
    QVERIFY2(pattern.match(QFileInfo(first).fileName()).hasMatch(), qPrintable(first));
    QVERIFY(first != second);
    QVERIFY(!QFileInfo::exists(first));
}

void tst_VoiceStorageService::recordingWithoutTheLockJoinsTheRecordingsFolder_data()
{
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("situation");

    for (const auto &[kept, where] : {std::pair(0, "data folder"), std::pair(1, "state folder"),
                                      std::pair(2, "runtime folder")}) {
        for (const char *situation : {"finished", "writing", "name taken", "moved before", "moved aside before"})
            QTest::addRow("%s, %s", where, situation) << kept << QString::fromLatin1(situation);
    }
}

// A recording made without the lock (kept in the data folder's own folder
// for them, the state folder or the runtime folder, another file system)
// moves into the recordings folder once that takes it, whole, and never over
// another file: a file of its name there already makes it take a name of its
// own. What is still being written stays where it is; one a run moved
// before it could store the path is found by either name.
void tst_VoiceStorageService::recordingWithoutTheLockJoinsTheRecordingsFolder()
{
    QFETCH(int, kept);
    QFETCH(QString, situation);

    VoiceStorageService storage(base());
    const QString folder = storage.recordingsWithoutLockDirectories().at(kept);
    QVERIFY(QDir(folder).removeRecursively() && QDir().mkpath(folder) && QDir().mkpath(storage.recordingsDirectory()));
    const QString name = QStringLiteral("meeting-20250101-120000-abcdef.wav");
    const QString path = folder + u'/' + name;
    const QString target = storage.recordingsDirectory() + u'/' + name;
    AudioWavWriter writer;
    QVERIFY(!writer.open(path));
    writer.append(std::vector<float>(AudioWavWriter::sampleRate, 0.0f));
    if (situation != u"writing")
        writer.close();
    if (situation == u"name taken" || situation == u"moved aside before")
        zidiWriteFile(target, "another recording");
    QString expected = situation == u"writing" ? path : target;
    if (situation == u"moved before")
        QVERIFY(QFile::rename(path, target));
    if (situation == u"moved aside before") {
        expected = storage.keptRecordingPath(path);
        QVERIFY(expected != target);
        // Its copy of the list was never written: it is found again.
    }

    const QString found = storage.keptRecordingPath(path);
    if (situation == u"name taken") {
        QVERIFY2(found != target && QFileInfo(found).path() == storage.recordingsDirectory(), qPrintable(found));
        expected = found;
    }
    QCOMPARE(found, expected);
    QCOMPARE(QFile::exists(path), situation == u"writing");
    if (situation != u"writing")
        QCOMPARE(AudioWavWriter::recordedSeconds(found), std::optional(1.0));
    if (situation == u"name taken" || situation == u"moved aside before")
        QCOMPARE(zidiReadFile(target), QByteArray("another recording"));
    // Nothing half copied is left beside them.
    QStringList names{QFileInfo(target).fileName(), QFileInfo(found).fileName()};
    names.removeDuplicates();
    names.sort();
    QCOMPARE(QDir(storage.recordingsDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             situation == u"writing" ? QStringList() : names);
    // Only recordings made without the lock move.
    QCOMPARE(storage.keptRecordingPath(found), found);
    writer.close();
    QVERIFY(QDir(folder).removeRecursively());
}

// Without the lock, recordings go where a logout and a reboot leave them:
// the data folder's own folder for them while the data folder can be
// written, else the state folder; the runtime folder only when neither can.
void tst_VoiceStorageService::recordingsWithoutTheLockOutliveALogout()
{
    ZidiSmallDisk disk(1 << 20);
    if (!disk.isValid())
        QSKIP("needs to mount a file system (root)");
    ZidiTestEnvironment environment;
    const QString state = environment.root() + QStringLiteral("/state");
    environment.set("XDG_STATE_HOME", QFile::encodeName(state));
    VoiceStorageService storage(disk.filePath(QStringLiteral("data")));
    QVERIFY(QDir().mkpath(storage.baseDirectory()));
    QVERIFY(QFile::link(disk.filePath(QStringLiteral("gone")),
                        storage.baseDirectory() + u'/' + ZidiInstanceLock::fileName()));
    ZidiInstanceLock lock(storage.baseDirectory());
    QCOMPARE(lock.acquire(), ZidiInstanceLock::State::unavailable);
    ZidiDataFolderGate gate(lock, {});

    const QStringList folders = storage.recordingsWithoutLockDirectories();
    QCOMPARE(folders.size(), 3);
    QCOMPARE(folders.at(0), storage.baseDirectory() + QStringLiteral("/recordings-without-lock"));
    QVERIFY2(folders.at(1).startsWith(state + u'/'), qPrintable(folders.at(1)));
    QVERIFY2(folders.at(2).startsWith(ZidiPaths::runtimeDirectory() + u'/'), qPrintable(folders.at(2)));
    QCOMPARE(QFileInfo(storage.makeRecordingURL(QStringLiteral("meeting"))).path(), folders.at(0));
    QVERIFY(disk.makeReadOnly());
    QCOMPARE(QFileInfo(storage.makeRecordingURL(QStringLiteral("meeting"))).path(), folders.at(1));
    // A state folder that cannot be made either.
    environment.set("XDG_STATE_HOME", QFile::encodeName(disk.filePath(QStringLiteral("state"))));
    VoiceStorageService nowhere(storage.baseDirectory());
    QCOMPARE(QFileInfo(nowhere.makeRecordingURL(QStringLiteral("meeting"))).path(),
             nowhere.recordingsWithoutLockDirectories().at(2));
    QVERIFY(disk.makeWritable());
}

// A move into the recordings folder killed during its copy leaves a hidden
// part; the next launch that holds the lock removes it, and nothing else.
void tst_VoiceStorageService::sweepRemovesPartsOfInterruptedMoves()
{
    VoiceStorageService storage(base());
    const QString recordings = storage.recordingsDirectory();
    const QString part = recordings + QStringLiteral("/.meeting-20250101-120000-abcdef.wav.part-0123456789abcdef");
    const QString meeting = recordings + QStringLiteral("/meeting-20250101-120000-abcdef.wav");
    const QString hidden = recordings + QStringLiteral("/.hidden-note");
    zidiWriteFile(part, "RIFF half");
    zidiWriteFile(meeting, "RIFF");
    zidiWriteFile(hidden, "mine");
    VoiceStorageService::sweepRecordings(recordings, {meeting}, QDateTime::currentDateTime().addSecs(60));
    QVERIFY(!QFile::exists(part));
    QVERIFY(QFile::exists(meeting));
    QVERIFY(QFile::exists(hidden));
    // One begun at or after the launch is a move of this run.
    zidiWriteFile(part, "RIFF half");
    VoiceStorageService::sweepRecordings(recordings, {meeting}, QDateTime::currentDateTime().addSecs(-60));
    QVERIFY(QFile::exists(part));
}

// A copy that lost the data folder to another copy while it recorded a
// meeting keeps the meeting whole beside its recording, as it does while it
// only lacks the lock: the next launch that holds the folder finds both.
void tst_VoiceStorageService::meetingOfACopyToldAnotherHoldsTheFolderStaysWhole()
{
    VoiceStorageService storage(base());
    QVERIFY(QDir().mkpath(base()));
    ZidiInstanceLock other(base());
    QCOMPARE(other.acquire(), ZidiInstanceLock::State::held);
    const QString recording = storage.recordingsWithoutLockDirectories().constFirst()
        + QStringLiteral("/meeting-20250101-120000-abcdef.wav");
    zidiWriteFile(recording, "RIFF");
    MeetingSession meeting{QUuid::createUuid(), QStringLiteral("Told meanwhile"), QDateTime::currentDateTime(),
                           std::nullopt, {}, {}, {}, recording};
    meeting.segments.append({QUuid::createUuid(), 0.0, 2.0, MeetingSpeaker::me, QStringLiteral("Said before.")});
    {
        ZidiInstanceLock lock(base());
        QCOMPARE(lock.acquire(), ZidiInstanceLock::State::heldElsewhere);
        ZidiDataFolderGate gate(lock, {});
        QVERIFY(!ZidiDataFolderGate::mayWrite(file(QStringLiteral("meetings.json"))));
        QCOMPARE(ZidiDataFolderGate::refusal(), ZidiDataFolderGate::Refusal::heldElsewhere);
        QVERIFY(!storage.saveMeetingInProgress(meeting));
    }
    other.release();

    VoiceStorageService next(base());
    const QList<VoiceStorageService::MeetingWithoutLock> kept = next.meetingsWithoutLock();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.constFirst().file, VoiceStorageService::meetingBesideRecording(recording));
    QVERIFY(kept.constFirst().content.meeting);
    QCOMPARE(kept.constFirst().content.meeting->id, meeting.id);
    QCOMPARE(kept.constFirst().content.meeting->segments, meeting.segments);
    QCOMPARE(kept.constFirst().content.meeting->audioFilePath, std::optional(recording));
}

void tst_VoiceStorageService::somethingElseWhereRecordingsWithoutTheLockGo_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a folder of the user's") << QStringLiteral("link to a folder of the user's");
    QTest::newRow("a file in the folder's place") << QStringLiteral("file");
    QTest::newRow("link at the meeting kept beside its recording") << QStringLiteral("link at the meeting");
}

// Without the lock, recordings go to a folder only the app names; a link or
// a file at its name (or at the meeting kept beside a recording) is never
// written, listed or taken in through: recordings go to the next folder,
// and the user's files stay as they are.
void tst_VoiceStorageService::somethingElseWhereRecordingsWithoutTheLockGo()
{
    QFETCH(QString, kind);
    VoiceStorageService storage(base());
    QVERIFY(QDir().mkpath(base()));
    const QString users = m_environment.root() + QStringLiteral("/users-own");
    QVERIFY(QDir(users).removeRecursively() && QDir().mkpath(users));
    const QString usersMeeting = users + QStringLiteral("/meeting-20250101-120000-abcdef.json");
    const QByteArray usersContent = "my own notes, not a meeting of the app's\n";
    zidiWriteFile(usersMeeting, usersContent);
    QVERIFY(QFile::link(base() + QStringLiteral("/gone"), file(ZidiInstanceLock::fileName())));
    ZidiInstanceLock lock(base());
    QCOMPARE(lock.acquire(), ZidiInstanceLock::State::unavailable);
    ZidiDataFolderGate gate(lock, {});
    const QStringList folders = storage.recordingsWithoutLockDirectories();
    QVERIFY(QDir(folders.at(1)).removeRecursively());

    if (kind == u"link to a folder of the user's")
        QVERIFY(QFile::link(users, folders.at(0)));
    else if (kind == u"file")
        zidiWriteFile(folders.at(0), usersContent);
    const QString recording = storage.makeRecordingURL(QStringLiteral("meeting"));
    QCOMPARE(QFileInfo(recording).path(), kind == u"link at the meeting" ? folders.at(0) : folders.at(1));
    QVERIFY(storage.meetingsWithoutLock().isEmpty());
    if (kind == u"link at the meeting")
        QVERIFY(QFile::link(usersMeeting, VoiceStorageService::meetingBesideRecording(recording)));

    zidiWriteFile(recording, "RIFF");
    const MeetingSession meeting{QUuid::createUuid(), QStringLiteral("Kept"), QDateTime::currentDateTime(),
                                 std::nullopt, {}, {}, {}, recording};
    QVERIFY(!storage.saveMeetingInProgress(meeting));
    const QList<VoiceStorageService::MeetingWithoutLock> kept = storage.meetingsWithoutLock();
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept.constFirst().content.meeting);
    QCOMPARE(kept.constFirst().content.meeting->id, meeting.id);
    QVERIFY(!QFileInfo(kept.constFirst().file).isSymLink());
    QCOMPARE(zidiReadFile(usersMeeting), usersContent);
    QCOMPARE(QDir(users).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(usersMeeting).fileName()});
    if (kind == u"file")
        QCOMPARE(zidiReadFile(folders.at(0)), usersContent);
    QVERIFY(QDir(folders.at(1)).removeRecursively());
    QFile::remove(folders.at(0));
    QDir(folders.at(0)).removeRecursively();
}

// A copy of the app that could not lock the folder (here: a dangling link
// where the lock file goes) saves, removes and makes nothing there: every
// save says it was not written, and new recordings go elsewhere. Once the
// lock is free, the next save takes it and writes.
void tst_VoiceStorageService::nothingWrittenWithoutTheFoldersLock()
{
    const QString recordings = base() + QStringLiteral("/recordings");
    QVERIFY(QDir().mkpath(recordings));
    const QString dictation = recordings + QStringLiteral("/dictation-20250101-120000-abcdef.wav");
    zidiWriteFile(dictation, "RIFF");
    {
        VoiceStorageService seed(base());
        QVERIFY(seed.saveHistory(history(2)));
        QVERIFY(seed.saveMeetingInProgress({QUuid::createUuid(), QStringLiteral("Kept"), QDateTime::currentDateTime(),
                                            std::nullopt, {}, {}, {}, std::nullopt}));
    }
    QVERIFY(QFile::link(base() + QStringLiteral("/gone"), file(ZidiInstanceLock::fileName())));
    ZidiInstanceLock lock(base());
    QCOMPARE(lock.acquire(), ZidiInstanceLock::State::unavailable);
    ZidiDataFolderGate gate(lock, {});
    const auto state = [this] {
        QStringList entries;
        QDirIterator it(base(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            // Kept apart from everything another copy reads or sweeps.
            if (entry.filePath().startsWith(base() + QStringLiteral("/recordings-without-lock")))
                continue;
            entries << entry.filePath() + u' ' + QString::number(entry.size()) + u' '
                    + QString::number(entry.lastModified().toMSecsSinceEpoch());
        }
        entries.sort();
        return entries;
    };
    const QStringList before = state();

    VoiceStorageService storage(base());
    QVERIFY(!storage.saveHistory(history(3)));
    QVERIFY(!storage.saveDictionary({}));
    QVERIFY(!storage.saveSettings(VoiceSettings::defaults()));
    QVERIFY(!storage.saveMeetings({}));
    QVERIFY(!storage.saveMeetingInProgress({}));
    storage.removeMeetingInProgress();
    const QDateTime later = QDateTime::currentDateTime().addSecs(60);
    QCOMPARE(VoiceStorageService::sweepRecordings(recordings, {}, later).removedDictations, 0);
    const QString recording = storage.makeRecordingURL(QStringLiteral("meeting"));
    QCOMPARE(QFileInfo(recording).path(), base() + QStringLiteral("/recordings-without-lock"));
    QVERIFY(QFileInfo(QFileInfo(recording).path()).isDir());
    QCOMPARE(state(), before);
    QCOMPARE(storage.loadHistory().size(), 2);

    QVERIFY(QFile::remove(file(ZidiInstanceLock::fileName())));
    QVERIFY(storage.saveHistory(history(3)));
    QCOMPARE(lock.state(), ZidiInstanceLock::State::held);
    QCOMPARE(storage.loadHistory().size(), 3);
    QCOMPARE(QFileInfo(storage.makeRecordingURL(QStringLiteral("meeting"))).path(), recordings);
    QCOMPARE(VoiceStorageService::sweepRecordings(recordings, {}, later).removedDictations, 1);
}

// A copy that lacked the data folder's lock while another copy held it and
// stored its lists adds the items it made meanwhile to the lists as they are
// on disk now, by id: what the other copy added, changed or deleted stays as
// it left it, and a list that cannot be read is left alone.
void tst_VoiceStorageService::ownItemsJoinTheListsAnotherCopyStored_data()
{
    QTest::addColumn<QString>("other");
    QTest::addColumn<int>("ownCount");
    QTest::newRow("other copy added an item") << QStringLiteral("added") << 2;
    QTest::newRow("other copy deleted an old item") << QStringLiteral("deleted") << 2;
    QTest::newRow("other copy changed an item this copy also has") << QStringLiteral("changed") << 1;
    QTest::newRow("other copy left no list") << QStringLiteral("removed") << 2;
    QTest::newRow("nothing of this copy's own") << QStringLiteral("added") << 0;
    QTest::newRow("list unreadable") << QStringLiteral("unreadable") << 2;
}

void tst_VoiceStorageService::ownItemsJoinTheListsAnotherCopyStored()
{
    QFETCH(QString, other);
    QFETCH(int, ownCount);
    const auto meetingsOf = [](const QList<DictationHistoryItem> &items) {
        QList<MeetingSession> meetings;
        for (const DictationHistoryItem &item : items)
            meetings.append({item.id, item.finalText, item.timestamp, std::nullopt, {}, {}, {}, std::nullopt});
        return meetings;
    };
    const QList<DictationHistoryItem> all = history(4 + ownCount);
    // This copy loaded the last three, then made its own while it lacked the
    // lock; the other copy then stored its lists.
    const QList<DictationHistoryItem> own = all.first(ownCount);
    const QList<DictationHistoryItem> loaded = all.last(3);
    VoiceStorageService mine(base());
    QVERIFY(mine.saveHistory(loaded));
    QVERIFY(mine.saveMeetings(meetingsOf(loaded)));
    QCOMPARE(mine.loadHistory(), loaded);
    QCOMPARE(mine.loadMeetings(), meetingsOf(loaded));

    QList<DictationHistoryItem> stored = loaded;
    QList<DictationHistoryItem> ownToAdd = own;
    if (other == u"added") {
        stored.prepend(all.at(ownCount));
    } else if (other == u"deleted") {
        stored.removeLast();
    } else if (other == u"changed") {
        stored[0].finalText = QStringLiteral("Changed by the other copy");
        // An item of this copy's that the list has already stays as stored.
        ownToAdd.append(loaded.constFirst());
    }
    VoiceStorageService theOther(base());
    if (other == u"removed") {
        QVERIFY(QFile::remove(file(QStringLiteral("history.json"))));
        QVERIFY(QFile::remove(file(QStringLiteral("meetings.json"))));
    } else if (other == u"unreadable") {
        zidiWriteFile(file(QStringLiteral("history.json")), "[{\"id\": ");
        zidiWriteFile(file(QStringLiteral("meetings.json")), "not json");
    } else {
        QVERIFY(theOther.saveHistory(stored));
        QVERIFY(theOther.saveMeetings(meetingsOf(stored)));
    }
    const QByteArray historyBefore = zidiReadFile(file(QStringLiteral("history.json")));
    const QByteArray meetingsBefore = zidiReadFile(file(QStringLiteral("meetings.json")));

    const bool readable = other != u"unreadable";
    QCOMPARE(mine.addOwnHistory(ownToAdd), readable);
    QCOMPARE(mine.addOwnMeetings(meetingsOf(ownToAdd)), readable);
    if (!readable || ownCount == 0) {
        // Never written over, not even set aside.
        QCOMPARE(zidiReadFile(file(QStringLiteral("history.json"))), historyBefore);
        QCOMPARE(zidiReadFile(file(QStringLiteral("meetings.json"))), meetingsBefore);
        QVERIFY(setAside(QStringLiteral("history.json")).isEmpty());
        QVERIFY(setAside(QStringLiteral("meetings.json")).isEmpty());
        return;
    }
    const QList<DictationHistoryItem> expected = own + (other == u"removed" ? QList<DictationHistoryItem>() : stored);
    QCOMPARE(theOther.loadHistory(), expected);
    QCOMPARE(theOther.loadMeetings(), meetingsOf(expected));
}

void tst_VoiceStorageService::concurrentSavesAndLoadsNeverSeeHalfAFile()
{
    VoiceStorageService storage(base());
    const QList<DictationHistoryItem> small = history(3);
    const QList<DictationHistoryItem> large = history(300);
    storage.saveHistory(small);
    std::atomic<int> partial{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                if (t % 2 == 0) {
                    storage.saveHistory(i % 2 ? large : small);
                } else {
                    const QList<DictationHistoryItem> loaded = storage.loadHistory();
                    if (loaded != small && loaded != large)
                        ++partial;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(partial.load(), 0);
    QVERIFY(setAside("history.json").isEmpty());
}

void tst_VoiceStorageService::speakerLevelsKeptBesideTheRecording_data()
{
    // Empty: the levels of a two-sided stretch, saved as the stop saves them.
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<bool>("loads");
    QTest::newRow("saved at the stop") << QByteArray() << true;
    QTest::newRow("none: a meeting stopped by a build that kept none") << QByteArray("-") << false;
    QTest::newRow("not JSON") << QByteArray("{\"bins\": [[1, 0.5") << false;
    QTest::newRow("bins out of order")
        << QByteArray(R"({"systemAudio": true, "bins": [[5, 1, 0, 1600], [4, 1, 0, 1600]]})") << false;
    QTest::newRow("a negative energy")
        << QByteArray(R"({"systemAudio": true, "bins": [[4, -1, 0, 1600]]})") << false;
    QTest::newRow("a bin without its sample count")
        << QByteArray(R"({"systemAudio": true, "bins": [[4, 1, 0]]})") << false;
    QTest::newRow("not saying whether the far side was captured") << QByteArray(R"({"bins": []})") << false;
}

void tst_VoiceStorageService::speakerLevelsKeptBesideTheRecording()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, loads);
    VoiceStorageService storage(base());
    // Where a copy without the data folder's lock records: meetings kept
    // beside recordings are looked for there too, and this is none.
    const QString folder = storage.recordingsWithoutLockDirectory();
    QVERIFY(ZidiPaths::ensureDirectory(folder));
    const QString recording = folder + QStringLiteral("/meeting-20261216-120000-abcdef.wav");
    const QString kept = VoiceStorageService::speakerLevelsBesideRecording(recording);
    // Me loud over the first second, the far side over the next (its
    // energies not exact in a few digits), nothing kept of the third.
    MeetingSpeakerLevels levels;
    levels.systemAudioActive = true;
    for (std::uint64_t index = 1; index <= 20; ++index) {
        const bool mine = index <= 10;
        levels.bins.push_back({index, mine ? 160.0 / 3.0 : 1e-7 / 3.0, mine ? 0.0 : 160.0 / 7.0, 1600});
    }
    if (onDisk.isEmpty())
        QVERIFY(storage.saveSpeakerLevels(recording, levels));
    else if (onDisk != "-")
        zidiWriteFile(kept, onDisk);
    QVERIFY(storage.meetingsWithoutLock().isEmpty());

    const std::optional<MeetingSpeakerLevels> loaded = storage.loadSpeakerLevels(recording);
    QCOMPARE(loaded.has_value(), loads);
    if (loaded) {
        for (const auto &[from, to] : {std::pair(0.0, 0.95), std::pair(1.05, 1.95), std::pair(0.5, 1.5),
                                       std::pair(2.1, 3.0)}) {
            QCOMPARE(loaded->dominantSpeakerBetween(from, to), levels.dominantSpeakerBetween(from, to));
        }
        QCOMPARE(loaded->dominantSpeakerBetween(0.0, 0.95), std::optional(MeetingSpeaker::me));
        QCOMPARE(loaded->dominantSpeakerBetween(1.05, 1.95), std::optional(MeetingSpeaker::remote));
    }
    storage.removeSpeakerLevels(recording);
    QVERIFY(!QFileInfo::exists(kept));
    QDir(folder).removeRecursively();
}

QTEST_GUILESS_MAIN(tst_VoiceStorageService)
#include "tst_VoiceStorageService.moc"
