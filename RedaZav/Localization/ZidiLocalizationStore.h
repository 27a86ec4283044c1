#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

class ZidiLoadedLanguageCatalog;

Q_DECLARE_LOGGING_CATEGORY(lcLocalization)

// Why loadJSONPack() refused a file. The previous overrides stay in force.
struct ZidiLocalizationPackError
{
    enum class Kind {
        // Missing, not a regular file, or no permission.
        UnreadableFile,
        // "*.lzfse": compressed packs cannot be read on this system.
        CompressedPack,
        // Neither a flat map of texts nor a language pack.
        InvalidPack,
    };

    Kind kind = Kind::UnreadableFile;
    QString path;
    // The system's or the JSON reader's own explanation.
    QString detail;

    QString description() const;
    QString description(ZidiLanguage language) const;

    friend bool operator==(const ZidiLocalizationPackError &, const ZidiLocalizationPackError &) = default;
};

// Texts of the languages beyond English and Turkish, read from language
// pack files ("<code>.json") in these folders, first wins:
//   1. folders registered by the application, newest first;
//   2. customLanguagePacksDirectory();
//   3. the packs built into the program (bundledPacksDirectory());
//   4. sharedSuiteLocalizationsDirectory();
//   5. the source tree's RedaZav/Resources/Localizations (development).
// A language's packs are read once, at its first use, and kept until
// reloadCatalogs() or a registration. Custom overrides (loadJSONPack) win
// over everything, English and Turkish included.
//
// Every function may be called from any thread; files are never read while
// the store's lock is held.
class ZidiLocalizationStore
{
public:
    static ZidiLocalizationStore &shared();

    explicit ZidiLocalizationStore(const QStringList &searchDirectories = {});
    ~ZidiLocalizationStore();
    ZidiLocalizationStore(const ZidiLocalizationStore &) = delete;
    ZidiLocalizationStore &operator=(const ZidiLocalizationStore &) = delete;

    // The text to show: an override (by key, then by English text), the
    // call site's English or Turkish, the language's pack (pt-PT falls back
    // to pt-BR, zh-Hant to zh-Hans), or the English text. An empty key means
    // none.
    QString resolve(const QString &key, const QString &en, const QString &tr, ZidiLanguage language);
    QString string(const QString &key, const QString &en, const QString &tr, ZidiLanguage language)
    {
        return resolve(key, en, tr, language);
    }

    // Reads the language's packs now, unless it is English or Turkish.
    void preloadIfNeeded(ZidiLanguage language);
    // Puts the folder in front of all others (once) and forgets loaded packs.
    void registerSearchDirectory(const QString &directory);
    // Replaces the overrides with the texts of one file: a flat map of texts,
    // or a pack's "strings".
    ZidiExpected<void, ZidiLocalizationPackError> loadJSONPack(const QString &path);
    void clearCustomPack();
    void reloadCatalogs();

    // The folders searched for packs, highest precedence first.
    QStringList candidateDirectories() const;

    // $XDG_DATA_HOME/ZezuvadEd/Localizations
    static QString sharedSuiteLocalizationsDirectory();
    // sharedSuiteLocalizationsDirectory()/Custom
    static QString customLanguagePacksDirectory();
    // ":/RedaZav/Localizations": packs compiled into the program.
    static QString bundledPacksDirectory();
    // RedaZav/Resources/Localizations in the source tree this was built from.
    static QString developmentPacksDirectory();

private:
    using CatalogPointer = std::shared_ptr<const ZidiLoadedLanguageCatalog>;
    CatalogPointer catalog(ZidiLanguage language);
    std::optional<QString> lookup(ZidiLanguage language, const QString &key, const QString &en);

    mutable QMutex m_lock;
    QHash<QString, QString> m_customOverrides;
    QHash<int, CatalogPointer> m_loadedCatalogs;
    // Bumped whenever the cache is emptied, so a load that started before
    // is not cached over the newer folder list.
    quint64 m_cacheGeneration = 0;
    QStringList m_extraSearchDirectories;
};
