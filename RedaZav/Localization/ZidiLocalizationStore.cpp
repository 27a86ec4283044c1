/*
 * Finds the text to show for a language, trying custom overrides, then the call site's own English
 * or Turkish, then catalogs built from pack files. A catalog is read from the candidate folders at
 * its first use and cached by language; changing the folders or asking for a reload empties that
 * cache. One mutex guards the overrides, the folder list, the cache and its generation counter,
 * and it is released before files are read. Overrides live apart from the cache, so replacing or
 * clearing them leaves loaded catalogs alone.
 */
#include "ZidiLocalizationStore.h"

#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Localization/ZidiLocalizationCatalog_p.h"
#include "RedaZav/Localization/ZidiLocalizationPack.h"
#include "RedaZav/Localization/ZidiText.h"

#include "ZidiBuildInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcLocalization, "vozozodod.localization")

namespace {

// Decides by file name alone; the contents are not looked at.
bool isCompressed(const QString &path)
{
    return path.endsWith(QStringLiteral(".lzfse"), Qt::CaseInsensitive);
}

// Texts gathered from the pack files of one language, lowest precedence
// first, so that later merges overwrite earlier ones.
struct PackContent
{
    QHash<QString, QString> strings;
    // Sorted by source text, unlike the strings, so that templates of equal weight reach the
    // catalog in the same order on every run.
    QMap<QString, QString> templates;
};

// Empty texts leave what an earlier file gave in place.
template <typename Map>
void mergeNonEmpty(Map &target, const QMap<QString, QString> &entries)
{
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isEmpty())
            target.insert(it.key(), it.value());
    }
}

// Reads one file into `content`. False when the file does not count (missing,
// unreadable, compressed or not a pack), so the folder's next name is tried.
bool mergePackFile(const QString &path, PackContent &content)
{
    const QFileInfo info(path);
    // A missing file is normal, since every candidate folder is tried for each language, so it is
    // not logged.
    if (!info.exists())
        return false;
    if (isCompressed(path)) {
        qCWarning(lcLocalization) << "Skipping" << path << "- compressed language packs cannot be read here";
        return false;
    }
    QFile file(path);
    // isFile() is tested before open() because opening something like a named pipe could block.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcLocalization) << "Skipping unreadable language pack" << path << file.errorString();
        return false;
    }
    const QByteArray data = file.readAll();
    // readAll() also returns what it got before an error, so only this check tells a cut-off read
    // from a complete one.
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcLocalization) << "Skipping unreadable language pack" << path << file.errorString();
        return false;
    }

    const auto object = ZidiLocalizationPack::parseObject(data);
    if (!object) {
        qCWarning(lcLocalization) << "Skipping language pack" << path << "-" << object.error();
        return false;
    }
    const auto pack = ZidiLocalizationPack::fromJson(*object);
    // A flat file such as {"Open": "Öffnen"} also reads as a pack, because unknown keys are
    // ignored, but as one without strings or templates. Requiring some content sends it on to the
    // flat reading below.
    if (pack && (!pack->strings.isEmpty() || !pack->templates.isEmpty())) {
        mergeNonEmpty(content.strings, pack->strings);
        mergeNonEmpty(content.templates, pack->templates);
        return true;
    }
    const auto plain = ZidiLocalizationPack::plainMapFromJson(*object);
    if (plain) {
        mergeNonEmpty(content.strings, *plain);
        return true;
    }
    // When the pack reading succeeded but held no texts, only the flat reading has an error to
    // report.
    qCWarning(lcLocalization) << "Skipping language pack" << path << "-"
                              << (pack ? plain.error() : pack.error());
    return false;
}

ZidiLoadedLanguageCatalog loadCatalogFromDisk(const QString &code, const QStringList &directories)
{
    PackContent content;
    // The folder list runs from highest to lowest precedence. Walking it backwards merges the
    // strongest folder last, so its non-empty texts overwrite the others one by one and a partial
    // pack can override single entries.
    for (auto folder = directories.crbegin(); folder != directories.crend(); ++folder) {
        const QString base = *folder + u'/' + code;
        // mergePackFile() returns false for the compressed name whether or not that file exists,
        // so the plain .json is read in either case; an existing compressed file only adds a
        // warning.
        if (!mergePackFile(base + QStringLiteral(".json.lzfse"), content))
            mergePackFile(base + QStringLiteral(".json"), content);
    }
    if (content.strings.isEmpty() && content.templates.isEmpty())
        return {};
    QList<std::pair<QString, QString>> templates;
    templates.reserve(content.templates.size());
    for (auto it = content.templates.cbegin(); it != content.templates.cend(); ++it)
        templates.append({it.key(), it.value()});
    return ZidiLoadedLanguageCatalog(std::move(content.strings), templates);
}

QString cleanFolder(const QString &directory)
{
    // A path starting with a colon names a Qt resource and must not be joined to the working
    // directory. The uniform spelling lets registerSearchDirectory() recognise repeats:
    // "/a/b/../c" and "/a/c" both become "/a/c".
    return directory.startsWith(u':') ? QDir::cleanPath(directory) : QDir::cleanPath(QDir(directory).absolutePath());
}

} // namespace

QString ZidiLocalizationPackError::description() const
{
    return description(ZidiLanguage::current());
}

QString ZidiLocalizationPackError::description(ZidiLanguage language) const
{
    switch (kind) {
    case Kind::UnreadableFile:
        // Both values go into one arg() call, which fills the markers in a single pass, so a "%2"
        // inside the path is left as it is.
        return zidiText(QStringLiteral("Could not read the language pack %1: %2").arg(path, detail),
                        QStringLiteral("Dil paketi okunamadı: %1: %2").arg(path, detail), language);
    case Kind::CompressedPack:
        return zidiText(QStringLiteral("Compressed language packs are not supported: %1").arg(path),
                        QStringLiteral("Sıkıştırılmış dil paketleri desteklenmiyor: %1").arg(path), language);
    case Kind::InvalidPack:
        return zidiText(QStringLiteral("%1 is not a language pack: %2").arg(path, detail),
                        QStringLiteral("%1 bir dil paketi değil: %2").arg(path, detail), language);
    }
    return {};
}

ZidiLocalizationStore &ZidiLocalizationStore::shared()
{
    // Never destroyed: texts may still be asked for while other statics end.
    static ZidiLocalizationStore *const store = new ZidiLocalizationStore;
    return *store;
}

ZidiLocalizationStore::ZidiLocalizationStore(const QStringList &searchDirectories)
{
    // The given order is kept as precedence, first folder strongest; later registrations go in
    // front of these.
    for (const QString &directory : searchDirectories)
        m_extraSearchDirectories.append(cleanFolder(directory));
}

ZidiLocalizationStore::~ZidiLocalizationStore() = default;

QString ZidiLocalizationStore::resolve(const QString &key, const QString &en, const QString &tr, ZidiLanguage language)
{
    {
        // The block ends the lock before lookup() below, because catalog() locks the same
        // non-recursive mutex and would otherwise deadlock.
        QMutexLocker locker(&m_lock);
        if (!m_customOverrides.isEmpty()) {
            if (!key.isEmpty()) {
                // value() gives an empty string for an unknown key, so an override with an empty
                // text counts as no override.
                const QString byKey = m_customOverrides.value(key);
                if (!byKey.isEmpty())
                    return byKey;
            }
            const QString byEnglish = m_customOverrides.value(en);
            if (!byEnglish.isEmpty())
                return byEnglish;
        }
    }
    if (language == ZidiLanguage(ZidiLanguage::en))
        return en;
    // A call site without Turkish text shows its English one.
    if (language == ZidiLanguage(ZidiLanguage::tr))
        return tr.isEmpty() ? en : tr;
    if (std::optional<QString> text = lookup(language, key, en))
        return *text;
    // The fallback goes one step only, and the parent's catalog is loaded only when the language's
    // own has no answer.
    if (const std::optional<ZidiLanguage> parent = language.fallbackParent()) {
        if (std::optional<QString> text = lookup(*parent, key, en))
            return *text;
    }
    return en;
}

std::optional<QString> ZidiLocalizationStore::lookup(ZidiLanguage language, const QString &key, const QString &en)
{
    // The temporary shared pointer keeps the catalog alive until the lookup is done, even if
    // another thread empties the cache meanwhile.
    return catalog(language)->lookup(key, en);
}

ZidiLocalizationStore::CatalogPointer ZidiLocalizationStore::catalog(ZidiLanguage language)
{
    quint64 generation = 0;
    {
        QMutexLocker locker(&m_lock);
        // Tests the pointer, not the contents: a language without packs is cached as an empty
        // catalog, so its folders are not searched again at each lookup.
        if (const CatalogPointer cached = m_loadedCatalogs.value(language.code()))
            return cached;
        generation = m_cacheGeneration;
    }
    // Read the files without the lock; another thread may do the same
    // meanwhile, and either result is as good.
    auto loaded = std::make_shared<const ZidiLoadedLanguageCatalog>(
        loadCatalogFromDisk(language.rawValue(), candidateDirectories()));
    QMutexLocker locker(&m_lock);
    // If a load starts at generation 4 and a folder is registered meanwhile, the counter is 5
    // here. This caller still gets its result, but it is not stored, so the next call reads the
    // new folder list.
    if (generation == m_cacheGeneration)
        m_loadedCatalogs.insert(language.code(), loaded);
    return loaded;
}

void ZidiLocalizationStore::preloadIfNeeded(ZidiLanguage language)
{
    if (language == ZidiLanguage(ZidiLanguage::en) || language == ZidiLanguage(ZidiLanguage::tr))
        return;
    // Called only to fill the cache; the returned pointer is not needed.
    catalog(language);
}

void ZidiLocalizationStore::registerSearchDirectory(const QString &directory)
{
    const QString folder = cleanFolder(directory);
    QMutexLocker locker(&m_lock);
    // A folder already in the list keeps its place instead of moving to the front, but the cache
    // is emptied either way.
    if (!m_extraSearchDirectories.contains(folder))
        m_extraSearchDirectories.prepend(folder);
    m_loadedCatalogs.clear();
    ++m_cacheGeneration;
}

ZidiExpected<void, ZidiLocalizationPackError> ZidiLocalizationStore::loadJSONPack(const QString &path)
{
    using Kind = ZidiLocalizationPackError::Kind;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        // file.error() is set only if open() was tried, so an existing path without an error must
        // have failed isFile().
        const QString reason = QFileInfo::exists(path) && file.error() != QFileDevice::NoError
            ? file.errorString()
            : (QFileInfo::exists(path) ? QStringLiteral("not a regular file") : QStringLiteral("no such file"));
        return zidiUnexpected(ZidiLocalizationPackError{Kind::UnreadableFile, path, reason});
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return zidiUnexpected(ZidiLocalizationPackError{Kind::UnreadableFile, path, file.errorString()});
    // Tested after reading, so a missing "*.lzfse" file is reported as unreadable and not as
    // compressed.
    if (isCompressed(path))
        return zidiUnexpected(ZidiLocalizationPackError{Kind::CompressedPack, path, {}});

    const auto object = ZidiLocalizationPack::parseObject(data);
    if (!object)
        return zidiUnexpected(ZidiLocalizationPackError{Kind::InvalidPack, path, object.error()});
    QMap<QString, QString> entries;
    // The flat form is tried first here, the reverse of mergePackFile(). A pack whose "strings" is
    // an object fails it, because that value is not text, and goes on to the pack reading.
    if (auto plain = ZidiLocalizationPack::plainMapFromJson(*object)) {
        entries = std::move(plain.value());
    } else {
        auto pack = ZidiLocalizationPack::fromJson(*object);
        if (!pack)
            return zidiUnexpected(ZidiLocalizationPackError{Kind::InvalidPack, path, pack.error()});
        // Templates are left out, since resolve() matches overrides only by exact key or English
        // text.
        entries = std::move(pack->strings);
    }
    // The new table is complete before the lock is taken, so other threads wait only for the move
    // and see either the old overrides or the new ones.
    QHash<QString, QString> overrides;
    overrides.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        overrides.insert(it.key(), it.value());
    QMutexLocker locker(&m_lock);
    m_customOverrides = std::move(overrides);
    return {};
}

void ZidiLocalizationStore::clearCustomPack()
{
    QMutexLocker locker(&m_lock);
    m_customOverrides.clear();
}

// Nothing is read here; each language is loaded again at its next use. Custom overrides stay, and
// lookups already running keep their old catalog through its shared pointer.
void ZidiLocalizationStore::reloadCatalogs()
{
    QMutexLocker locker(&m_lock);
    m_loadedCatalogs.clear();
    ++m_cacheGeneration;
}

QStringList ZidiLocalizationStore::candidateDirectories() const
{
    QStringList directories;
    {
        // Copies the list under the lock because another thread may be registering a folder.
        // Callers must not hold m_lock, which is why catalog() calls this between its two locked
        // sections.
        QMutexLocker locker(&m_lock);
        directories = m_extraSearchDirectories;
    }
    directories << customLanguagePacksDirectory() << bundledPacksDirectory() << sharedSuiteLocalizationsDirectory()
                << developmentPacksDirectory();
    return directories;
}

QString ZidiLocalizationStore::sharedSuiteLocalizationsDirectory()
{
    return ZidiPaths::suiteDirectory() + QStringLiteral("/Localizations");
}

QString ZidiLocalizationStore::customLanguagePacksDirectory()
{
    return sharedSuiteLocalizationsDirectory() + QStringLiteral("/Custom");
}

QString ZidiLocalizationStore::bundledPacksDirectory()
{
    return QStringLiteral(":/RedaZav/Localizations");
}

QString ZidiLocalizationStore::developmentPacksDirectory()
{
    // ZIDI_SOURCE_DIR has to be a macro for a string literal, because it is joined to the rest of
    // the path at compile time.
    return QStringLiteral(ZIDI_SOURCE_DIR "/RedaZav/Resources/Localizations");
}
