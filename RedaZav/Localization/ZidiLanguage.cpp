/*
 * Maps language codes, loose locale tags and the stored preference to interface languages, and
 * announces changes. Names, codes and text direction come from one table indexed by the enum
 * value. current() reads the preference through ZidiPreferenceReader each time, sends it through
 * match() and falls back to the system language. The setters store first, then preload and emit,
 * so a receiver that calls current() sees the new choice; applyFollowSystem() holds back the
 * storing through a process-wide counter.
 */
#include "ZidiLanguage.h"

#include "RedaZav/Localization/ZidiLanguageNotifier.h"
#include "RedaZav/Localization/ZidiLocalizationStore.h"
#include "RedaZav/Localization/ZidiPreferenceReader_p.h"

#include <QCollator>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <array>

namespace {

struct LanguageInfo
{
    const char16_t *code;
    const char16_t *nativeName;
    const char16_t *englishName;
    bool rtl;
};

// Rows must stand in the order of ZidiLanguage::Code, since info() uses the code as the index: en
// is 8, and row 8 (counted from 0) is English. A surplus row does not compile, but a forgotten one
// would leave null pointers at the end.
constexpr std::array<LanguageInfo, ZidiLanguage::count> s_languages = {{
    {u"ar", u"العربية", u"Arabic", true},
    {u"az", u"Azərbaycanca", u"Azerbaijani", false},
    {u"bg", u"Български", u"Bulgarian", false},
    {u"ca", u"Català", u"Catalan", false},
    {u"cs", u"Čeština", u"Czech", false},
    {u"da", u"Dansk", u"Danish", false},
    {u"de", u"Deutsch", u"German", false},
    {u"el", u"Ελληνικά", u"Greek", false},
    {u"en", u"English", u"English", false},
    {u"es", u"Español", u"Spanish", false},
    {u"fa", u"فارسی", u"Persian", true},
    {u"fi", u"Suomi", u"Finnish", false},
    {u"fr", u"Français", u"French", false},
    {u"he", u"עברית", u"Hebrew", true},
    {u"hi", u"हिन्दी", u"Hindi", false},
    {u"hr", u"Hrvatski", u"Croatian", false},
    {u"hu", u"Magyar", u"Hungarian", false},
    {u"id", u"Bahasa Indonesia", u"Indonesian", false},
    {u"it", u"Italiano", u"Italian", false},
    {u"ja", u"日本語", u"Japanese", false},
    {u"ko", u"한국어", u"Korean", false},
    {u"ms", u"Bahasa Melayu", u"Malay", false},
    {u"nb", u"Norsk Bokmål", u"Norwegian Bokmål", false},
    {u"nl", u"Nederlands", u"Dutch", false},
    {u"pl", u"Polski", u"Polish", false},
    {u"pt-BR", u"Português (Brasil)", u"Portuguese (Brazil)", false},
    {u"pt-PT", u"Português (Portugal)", u"Portuguese (Portugal)", false},
    {u"ro", u"Română", u"Romanian", false},
    {u"ru", u"Русский", u"Russian", false},
    {u"sk", u"Slovenčina", u"Slovak", false},
    {u"sv", u"Svenska", u"Swedish", false},
    {u"th", u"ไทย", u"Thai", false},
    {u"tr", u"Türkçe", u"Turkish", false},
    {u"uk", u"Українська", u"Ukrainian", false},
    {u"vi", u"Tiếng Việt", u"Vietnamese", false},
    {u"zh-Hans", u"简体中文", u"Chinese (Simplified)", false},
    {u"zh-Hant", u"繁體中文", u"Chinese (Traditional)", false},
}};

const LanguageInfo &info(ZidiLanguage language)
{
    return s_languages[language.code()];
}

QStringView view(const char16_t *text)
{
    return QStringView(text);
}

// While above 0, setCurrent() announces without storing (applyFollowSystem).
QMutex s_guardLock;
// A count and not a flag, so that nested applyFollowSystem() calls work: the depth goes 1, 2, 1,
// 0, and storing resumes only when the outermost call ends.
qint64 s_suppressDepth = 0;

qint64 suppressDepth()
{
    QMutexLocker locker(&s_guardLock);
    return s_suppressDepth;
}

void changeSuppressDepth(qint64 delta)
{
    QMutexLocker locker(&s_guardLock);
    // Clamped at 0, so a surplus decrement cannot go negative and cancel out a later increment.
    s_suppressDepth = std::max<qint64>(0, s_suppressDepth + delta);
}

// The preload comes before the signal, so the language's texts have been requested by the time
// receivers refresh themselves.
void announce(ZidiLanguage language)
{
    ZidiLocalizationStore::shared().preloadIfNeeded(language);
    Q_EMIT ZidiLanguageNotifier::instance()->languageDidChange(language);
}

bool isSystemCode(const QString &code)
{
    return code.compare(ZidiLanguage::systemPreferenceCode(), Qt::CaseInsensitive) == 0;
}

// Compares whole codes, so "PT-br" finds pt-BR but "en-US" finds nothing; match() does the
// shortening.
std::optional<ZidiLanguage> fromCodeIgnoringCase(QStringView code)
{
    for (int i = 0; i < ZidiLanguage::count; ++i) {
        if (view(s_languages[i].code).compare(code, Qt::CaseInsensitive) == 0)
            return ZidiLanguage(static_cast<ZidiLanguage::Code>(i));
    }
    return std::nullopt;
}

} // namespace

std::optional<ZidiLanguage> ZidiLanguage::fromRawValue(QStringView code)
{
    for (int i = 0; i < count; ++i) {
        if (view(s_languages[i].code) == code)
            return ZidiLanguage(static_cast<Code>(i));
    }
    return std::nullopt;
}

QString ZidiLanguage::rawValue() const
{
    return QString::fromUtf16(info(*this).code);
}

QString ZidiLanguage::nativeName() const
{
    return QString::fromUtf16(info(*this).nativeName);
}

QString ZidiLanguage::englishName() const
{
    return QString::fromUtf16(info(*this).englishName);
}

QString ZidiLanguage::displayName() const
{
    const QString native = nativeName();
    const QString english = englishName();
    if (native.compare(english, Qt::CaseInsensitive) == 0)
        return native;
    return native + QStringLiteral(" (") + english + u')';
}

bool ZidiLanguage::isRTL() const
{
    return info(*this).rtl;
}

QLocale ZidiLanguage::locale() const
{
    return QLocale(rawValue());
}

// The Portuguese and Chinese variants need badges of their own; the rest use the code in capitals,
// such as "NB".
QString ZidiLanguage::shortCode() const
{
    switch (m_code) {
    case ptBR:
        return QStringLiteral("PT");
    case ptPT:
        return QStringLiteral("PT-PT");
    case zhHans:
        return QStringLiteral("ZH");
    case zhHant:
        return QStringLiteral("ZH-TW");
    default:
        return rawValue().toUpper();
    }
}

// The parents have no parent themselves, so following the chain ends after one step. A new entry
// must not create a loop.
std::optional<ZidiLanguage> ZidiLanguage::fallbackParent() const
{
    switch (m_code) {
    case ptPT:
        return ZidiLanguage(ptBR);
    case zhHant:
        return ZidiLanguage(zhHans);
    default:
        return std::nullopt;
    }
}

// Relies on the enum values running from 0 to count - 1 without gaps.
QList<ZidiLanguage> ZidiLanguage::allCases()
{
    QList<ZidiLanguage> cases;
    cases.reserve(count);
    for (int i = 0; i < count; ++i)
        cases.append(ZidiLanguage(static_cast<Code>(i)));
    return cases;
}

QList<ZidiLanguage> ZidiLanguage::sortedCases()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<ZidiLanguage> cases = allCases();
    // The sort is stable, so names that the collator treats as equal keep their declaration order.
    std::stable_sort(cases.begin(), cases.end(), [&collator](ZidiLanguage a, ZidiLanguage b) {
        return collator.compare(a.englishName(), b.englishName()) < 0;
    });
    return cases;
}

// Goes from exact to loose: the whole tag, then the families with special rules, then the first
// subtag alone. Thus "pt_PT" matches at once as pt-PT, while "en-US" gets down to "en". A tag
// whose base language is not in the table gives nothing.
std::optional<ZidiLanguage> ZidiLanguage::match(QStringView tag)
{
    QString normalized = tag.trimmed().toString();
    normalized.replace(u'_', u'-');
    if (normalized.isEmpty())
        return std::nullopt;

    if (const std::optional<ZidiLanguage> exact = fromCodeIgnoringCase(normalized))
        return exact;

    const QString t = normalized.toLower();
    if (t == u"zh" || t.startsWith(u"zh-")) {
        // Either the script or the region can decide: "zh-TW" gives zh-Hant, while "zh-CN" and a
        // bare "zh" give zh-Hans.
        const bool traditional = t.contains(u"hant") || t.contains(u"-tw") || t.contains(u"-hk") || t.contains(u"-mo");
        return ZidiLanguage(traditional ? zhHant : zhHans);
    }
    // Only tags that start with "pt-pt" are European; a bare "pt" and other regions such as
    // "pt-AO" become pt-BR.
    if (t == u"pt" || t.startsWith(u"pt-"))
        return ZidiLanguage(t.startsWith(u"pt-pt") ? ptPT : ptBR);
    // The table has nb only, so "no" and "nn" would find nothing in the base lookup below. The
    // hyphen in the prefix test keeps longer codes that merely begin with these letters from
    // matching.
    for (const char16_t *norwegian : {u"no", u"nb", u"nn"}) {
        if (t == view(norwegian) || t.startsWith(view(norwegian).toString() + u'-'))
            return ZidiLanguage(nb);
    }

    const QStringList pieces = t.split(u'-', Qt::SkipEmptyParts);
    // A tag made only of hyphens has no pieces; constFirst() must not be called then, and the tag
    // itself is used and finds nothing.
    const QString base = pieces.isEmpty() ? t : pieces.constFirst();
    // "iw" and "in" are the older ISO codes for Hebrew and Indonesian, still reported by some
    // systems.
    if (base == u"iw")
        return ZidiLanguage(he);
    if (base == u"in")
        return ZidiLanguage(id);
    return fromCodeIgnoringCase(base);
}

// The order of the tags decides, not how exact a match is: "eo", "fr-CA", "de" gives French,
// because Esperanto is not in the table and "fr-CA" is reduced to "fr".
ZidiLanguage ZidiLanguage::resolve(const QStringList &tags)
{
    for (const QString &tag : tags) {
        if (const std::optional<ZidiLanguage> language = match(tag))
            return *language;
    }
    return ZidiLanguage(en);
}

QStringList ZidiLanguage::systemPreferredLanguages()
{
    return ZidiPreferenceReader::systemPreferredLanguages();
}

ZidiLanguage ZidiLanguage::systemResolved()
{
    return ZidiPreferenceReader::systemResolvedLanguage();
}

QString ZidiLanguage::storedPreferenceCode()
{
    const QString stored = ZidiPreferenceReader::storedPreference().trimmed();
    return stored.isEmpty() ? systemPreferenceCode() : stored;
}

bool ZidiLanguage::isFollowingSystem()
{
    return isSystemCode(storedPreferenceCode());
}

// A stored value that match() does not know is treated like "system" here, but it stays stored as
// it is.
ZidiLanguage ZidiLanguage::current()
{
    const QString stored = storedPreferenceCode();
    if (!isSystemCode(stored)) {
        if (const std::optional<ZidiLanguage> language = match(stored))
            return *language;
    }
    return systemResolved();
}

void ZidiLanguage::setCurrent(ZidiLanguage language)
{
    // Inside applyFollowSystem() only the storing is skipped; the announcement below still goes
    // out.
    if (suppressDepth() < 1)
        ZidiPreferenceReader::storePreference(language.rawValue());
    announce(language);
}

void ZidiLanguage::setFollowSystem()
{
    ZidiPreferenceReader::storePreference(systemPreferenceCode());
    announce(systemResolved());
}

void ZidiLanguage::applyFollowSystem(const std::function<void()> &block)
{
    // Writes "system" without looking at the suppress depth, so it is stored in nested calls too.
    // An empty `block` is allowed and leaves just this effect.
    setFollowSystem();
    changeSuppressDepth(+1);
    if (block)
        block();
    changeSuppressDepth(-1);
}

ZidiLanguage ZidiLanguage::fromJson(const QJsonValue &value)
{
    // A value that is not a string becomes empty text and so takes the system path below.
    const QString text = value.isString() ? value.toString().trimmed() : QString();
    if (text.isEmpty() || isSystemCode(text))
        return systemResolved();
    if (const std::optional<ZidiLanguage> exact = fromRawValue(text))
        return *exact;
    if (const std::optional<ZidiLanguage> loose = match(text))
        return *loose;
    return systemResolved();
}

ZidiLanguageSelection ZidiLanguageSelection::current()
{
    // Any other stored value counts as explicit, even one that match() does not know; the
    // selection then carries the system-resolved language.
    if (isSystemCode(ZidiLanguage::storedPreferenceCode()))
        return system();
    return explicitLanguage(ZidiLanguage::current());
}

ZidiLanguage ZidiLanguageSelection::resolvedLanguage() const
{
    // value_or() has its argument evaluated first, so the system language is looked up even for an
    // explicit choice.
    return m_language.value_or(ZidiLanguage::systemResolved());
}

ZidiLanguageNotifier *ZidiLanguageNotifier::instance()
{
    // Never destroyed: receivers may still disconnect during static teardown.
    static ZidiLanguageNotifier *const notifier = new ZidiLanguageNotifier;
    return notifier;
}
