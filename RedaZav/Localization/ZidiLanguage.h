#pragma once

#include <QLocale>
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
    QString displayName() const;
    bool isRTL() const;
    QLocale locale() const;
    QString shortCode() const;
    std::optional<ZidiLanguage> fallbackParent() const;

    static QList<ZidiLanguage> allCases();
    static QList<ZidiLanguage> sortedCases();

    // Read afresh from the settings store (and the system languages) on every call.
    static ZidiLanguage current();
    static void setCurrent(ZidiLanguage language);
    static void setFollowSystem();
    static void applyFollowSystem(const std::function<void()> &block);
    static bool isFollowingSystem();
    static ZidiLanguage systemResolved();
    static ZidiLanguage resolve(const QStringList &tags);
    static std::optional<ZidiLanguage> match(QStringView tag);
    static QString storedPreferenceCode();
    // The system's ordered preferred languages: LANGUAGE (colon-separated),
    // then LC_ALL, LC_MESSAGES, LANG, skipping "C"/"POSIX".
    static QStringList systemPreferredLanguages();

    static QString defaultsKey() { return QStringLiteral("com.zezuvaded.preferredLanguage"); }
    static QString systemPreferenceCode() { return QStringLiteral("system"); }

private:
    Code m_code;
};
