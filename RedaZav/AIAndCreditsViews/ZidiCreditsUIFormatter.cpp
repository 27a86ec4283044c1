/*
 * Turns credit amounts, byte counts and spending caps into short texts and reads a typed cap back.
 * Credits go through ICU in the user's language, while cap fields stay in the C number form in
 * both directions, so editableNumberText() writes what parseLimitInput() accepts. The only thing
 * kept between calls is the C locale, made on first use.
 */
#include "ZidiCreditsUIFormatter.h"

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include <locale.h>

namespace {

// The limit is half of the second decimal: 12.004 counts as whole, 12.006 does not.
bool isFractional(double value)
{
    return std::fabs(std::round(value) - value) >= 0.005;
}

// strtod_l in the C locale, so the user's region never changes what a cap
// field means.
locale_t cLocale()
{
    // Created once, under the language's thread-safe static initialisation, and kept for the life
    // of the process.
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

namespace ZidiCreditsUIFormatter {

QString formatCredits(double value, ZidiLanguage language)
{
    if (!std::isfinite(value) || value < 0)
        value = 0;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(language.rawValue().toStdString(), status);
    std::unique_ptr<icu::NumberFormat> formatter(
        U_SUCCESS(status) ? icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status) : nullptr);
    // An unusable language tag or missing ICU data falls back to one decimal with a point.
    if (!formatter || U_FAILURE(status))
        return QString::asprintf("%.1f", value);
    const bool small = value < 100;
    // With a decimal point, 12.5 gives "12.5" and 12.3456 gives "12.35"; 99.999 counts as whole
    // and gives "100", and 250.5 rounds to the even "250".
    if (small && isFractional(value)) {
        formatter->setMinimumFractionDigits(1);
        formatter->setMaximumFractionDigits(2);
    } else {
        formatter->setMinimumFractionDigits(0);
        formatter->setMaximumFractionDigits(small ? 1 : 0);
    }
    // Half to even, as the number forms of the other platforms' formatters.
    formatter->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
    icu::UnicodeString text;
    formatter->format(value, text);
    if (text.isEmpty())
        return QString::asprintf("%.1f", value);
    // ICU's buffer holds UTF-16 units but need not end in a NUL, so the length is passed along.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString formatBytes(qint64 bytes)
{
    if (bytes < 1)
        return {};
    const double gb = double(bytes) / double(1ULL << 30);
    // 1'610'612'736 bytes give "1.5 GB"; 536'870'912 stay below the limit and give "512 MB".
    if (gb >= 1)
        return QString::asprintf("%.1f GB", gb);
    return QString::asprintf("%.0f MB", double(bytes) / double(1ULL << 20));
}

LimitInput parseLimitInput(const QString &text)
{
    QString cleaned = text.trimmed();
    if (cleaned.isEmpty())
        return {true, std::nullopt};
    cleaned.remove(u' ');
    // "1 250,5" becomes "1250.5" and is read as 1250.5. A comma is never a thousands mark: "1,250"
    // means 1.25, and "1,250.5" ends up with two points and is refused below.
    cleaned.replace(u',', u'.');
    const QByteArray bytes = cleaned.toUtf8();
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // The whole text must be the number (an inner NUL or tab ends it early).
    if (end == bytes.constData() || end != bytes.constData() + bytes.size())
        return {false, std::nullopt};
    // strtod also reads "inf" and "nan" as whole texts, so the end check alone would let them
    // through.
    if (!std::isfinite(value) || value < 0)
        return {false, std::nullopt};
    if (value == 0)
        return {true, std::nullopt};
    return {true, value};
}

QString editableNumberText(std::optional<double> value)
{
    if (!value || !(*value > 0) || !std::isfinite(*value))
        return {};
    const double whole = std::round(*value);
    // Beyond the 64-bit range the whole-number form would not convert.
    if (!isFractional(*value) && whole < 9.0e18)
        return QString::number(qint64(whole));
    return QString::asprintf("%.2f", *value);
}

} // namespace ZidiCreditsUIFormatter
