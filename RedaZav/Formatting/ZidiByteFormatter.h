#pragma once

#include <QString>

#include <cstdint>

// Short display texts for sizes, durations and transfer rates, with decimal
// (1000-based) units and always "." as the decimal separator, whatever the
// process locale. Stateless; safe from any thread.
namespace ZidiByteFormatter {

// "0 B", "999 B", "1.0 KB", "1.2 MB", "2.50 GB", "3.00 TB"; negatives give "0 B".
QString format(std::int64_t bytes);
// (original - optimized) / original * 100; 0 when original is 0 or negative.
double savingsPercent(std::int64_t original, std::int64_t optimized);
// "05:07" below an hour, "1:00:00" from an hour on; whole seconds rounded
// half away from zero; negatives and NaN give "00:00".
QString formatDuration(double seconds);
// "999 B/s", "1.5 KB/s", "2.0 MB/s", "2.00 GB/s"; negatives and non-finite
// rates give "0 B/s".
QString formatRate(double bytesPerSecond);
// The text as one quoted CSV field; a leading =, +, -, @, tab or carriage
// return gets an apostrophe so spreadsheets do not run it as a formula.
QString csvSafeField(const QString &text);

} // namespace ZidiByteFormatter
