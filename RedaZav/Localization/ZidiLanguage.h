#pragma once

#include <QJsonValue>
#include <QLocale>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One of the suite's interface languages. A small value type: construct it
// from a Code (`ZidiLanguage(ZidiLanguage::tr)`) or from a stored code.
// Every static function may be called from any thread.
class ZidiLanguage
{
public:
    enum Code : unsigned char {
        ar, az, bg, ca, cs, da, de, el, en, es, fa, fi, fr, he, hi, hr, hu, id, it,
        ja, ko, ms, nb, nl, pl, ptBR, ptPT, ro, ru, sk, sv, th, tr, uk, vi, zhHans, zhHant
    };
    static constexpr int count = zhHant + 1;

    constexpr ZidiLanguage(Code code = en) : m_code(code) {}
    constexpr Code code() const { return m_code; }
    friend constexpr bool operator==(ZidiLanguage a, ZidiLanguage b) { return a.m_code == b.m_code; }

    // Exact, case-sensitive code ("pt-BR"); anything else gives no language.
    static std::optional<ZidiLanguage> fromRawValue(QStringView code);
    QString rawValue() const;
    QString nativeName() const;
    QString englishName() const;
    // The native name, then the English name in parentheses unless both are
    // the same word: "Türkçe (Turkish)", "English".
    QString displayName() const;
    bool isRTL() const;
    QLocale locale() const;
    // Badge code: "EN", "TR", "PT" (pt-BR), "PT-PT", "ZH" (zh-Hans), "ZH-TW".
    QString shortCode() const;
    // pt-PT -> pt-BR and zh-Hant -> zh-Hans; nothing for the others.
    std::optional<ZidiLanguage> fallbackParent() const;

    // Declaration order.
    static QList<ZidiLanguage> allCases();
    // Ordered by English name for menus, collated in the process locale.
    static QList<ZidiLanguage> sortedCases();

    // Read afresh from the settings store (and the system languages) on every
    // call; a change made anywhere in the process is seen at the next call.
    static ZidiLanguage current();
    // Stores the choice (unless inside applyFollowSystem), preloads the
    // language's pack and emits ZidiLanguageNotifier::languageDidChange on the
    // calling thread.
    static void setCurrent(ZidiLanguage language);
    // Stores "system", preloads and announces the system-resolved language.
    static void setFollowSystem();
    // setFollowSystem(), then runs `block` with storing suppressed, so a
    // setCurrent() inside it announces but leaves "system" stored.
    static void applyFollowSystem(const std::function<void()> &block);
    static bool isFollowingSystem();
    static ZidiLanguage systemResolved();
    // The first tag that match() maps to a language; English when none does.
    static ZidiLanguage resolve(const QStringList &tags);
    // Lenient locale-tag matching: "pt_PT", "EN-us", "zh-TW", "iw", "nn-NO"...
    static std::optional<ZidiLanguage> match(QStringView tag);
    // The stored preference, trimmed; "system" when missing or blank.
    static QString storedPreferenceCode();
    // The system's ordered preferred languages: LANGUAGE (colon-separated),
    // then LC_ALL, LC_MESSAGES, LANG, skipping "C"/"POSIX".
    static QStringList systemPreferredLanguages();

    // The stored form is the code as a JSON string. Reading never fails: a
    // blank, "system" or unknown value (or a non-string) gives the
    // system-resolved language; a loose tag ("pt_BR") is matched.
    QJsonValue toJson() const { return rawValue(); }
    static ZidiLanguage fromJson(const QJsonValue &value);

    static QString defaultsKey() { return QStringLiteral("com.zezuvaded.preferredLanguage"); }
    static QString systemPreferenceCode() { return QStringLiteral("system"); }
    // Name of the change notice (ZidiLanguageNotifier::languageDidChange).
    static QString didChangeNotificationName() { return QStringLiteral("com.zezuvaded.languageDidChange"); }

private:
    Code m_code;
};

inline size_t qHash(ZidiLanguage language, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<unsigned>(language.code()), seed);
}

Q_DECLARE_METATYPE(ZidiLanguage)

// The user's choice as stored: an explicit language, or follow the system.
class ZidiLanguageSelection
{
public:
    static ZidiLanguageSelection system() { return ZidiLanguageSelection(std::nullopt); }
    static ZidiLanguageSelection explicitLanguage(ZidiLanguage language) { return ZidiLanguageSelection(language); }

    // system when the stored preference is "system" (any case), otherwise
    // explicit of ZidiLanguage::current().
    static ZidiLanguageSelection current();

    bool isSystem() const { return !m_language.has_value(); }
    // The explicit language, or the system-resolved one.
    ZidiLanguage resolvedLanguage() const;

    friend bool operator==(const ZidiLanguageSelection &, const ZidiLanguageSelection &) = default;

private:
    explicit ZidiLanguageSelection(std::optional<ZidiLanguage> language) : m_language(language) {}
    std::optional<ZidiLanguage> m_language;
};
