/*
 * Turns byte counts, seconds and rates into display text, and wraps text as a CSV field. The size
 * and rate functions first clamp bad input to zero, then pick a unit from the clamped value and
 * hand the scaled number to one shared helper that keeps the decimal point independent of the
 * locale. Nothing is kept between calls.
 */
#include "ZidiByteFormatter.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// printf's "%.Nf" without its dependence on LC_NUMERIC (Qt applications
// call setlocale, so printf would write "12,50" under a German locale).
QString fixed(double value, int decimals, const char *unit)
{
    char buffer[64];
    // to_chars writes no terminating null, so the length is taken from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buffer, result.ptr - buffer) + u' ' + QLatin1String(unit);
}

QString twoDigits(std::int64_t value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

namespace ZidiByteFormatter {

QString format(std::int64_t bytes)
{
    const std::int64_t v = bytes < 0 ? 0 : bytes;
    const double value = static_cast<double>(v);
    if (v <= 999)
        return QString::number(v) + QStringLiteral(" B");
    if (v <= 999'999)
        return fixed(value / 1e3, 1, "KB");
    if (v <= 999'999'999)
        return fixed(value / 1e6, 1, "MB");
    if (v <= 999'999'999'999)
        return fixed(value / 1e9, 2, "GB");
    return fixed(value / 1e12, 2, "TB");
}

double savingsPercent(std::int64_t original, std::int64_t optimized)
{
    if (original <= 0)
        return 0;
    const double first = static_cast<double>(original);
    // Goes negative when the result grew: 100 to 150 gives -50.
    return (first - static_cast<double>(optimized)) / first * 100.0;
}

QString formatDuration(double seconds)
{
    const double rounded = std::round(seconds); // halves away from zero
    std::int64_t s = 0;
    // NaN fails this comparison too and leaves s at 0. The cap comes before the cast because
    // converting an out-of-range double to an integer is undefined.
    if (rounded > 0) {
        // 2^63 is the first double beyond the signed 64-bit range.
        s = rounded >= 9223372036854775808.0 ? std::numeric_limits<std::int64_t>::max()
                                             : static_cast<std::int64_t>(rounded);
    }
    // 3725 seconds split into 1, 2 and 5 and print as 1:02:05; hours are not padded.
    const std::int64_t hours = s / 3600;
    const std::int64_t minutes = (s % 3600) / 60;
    const std::int64_t secs = s % 60;
    if (s < 3600)
        return twoDigits(minutes) + u':' + twoDigits(secs);
    return QString::number(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(secs);
}

QString formatRate(double bytesPerSecond)
{
    const double r = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0;
    if (r < 1e3)
        return QString::number(static_cast<std::int64_t>(std::round(r))) + QStringLiteral(" B/s");
    if (r < 1e6)
        return fixed(r / 1e3, 1, "KB/s");
    if (r < 1e9)
        return fixed(r / 1e6, 1, "MB/s");
    return fixed(r / 1e9, 2, "GB/s");
}

QString csvSafeField(const QString &text)
{
    QString field = text;
    if (!field.isEmpty()) {
        const QChar first = field.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
            field.prepend(u'\'');
    }
    // Quotes are doubled before the outer pair is added, so that pair stays single: =A"1 becomes
    // "'=A""1".
    field.replace(u'"', QStringLiteral("\"\""));
    return u'"' + field + u'"';
}

} // namespace ZidiByteFormatter
