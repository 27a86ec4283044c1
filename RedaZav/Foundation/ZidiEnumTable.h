#pragma once

#include <QList>
#include <QStringView>

#include <cstddef>
#include <optional>

// Lookups over a constant table that describes a closed enumeration, one row
// per case in declaration order. A row has at least `kind` (the enumerator)
// and `rawValue` (a Latin-1 C string, the stored or wire form).
namespace ZidiEnumTable {

template <typename Row, std::size_t N>
QList<decltype(Row::kind)> allCases(const Row (&table)[N])
{
    QList<decltype(Row::kind)> cases;
    for (const Row &row : table)
        cases.append(row.kind);
    return cases;
}

// The row of `kind`; every enumerator must have one.
template <typename Row, std::size_t N>
const Row &row(const Row (&table)[N], decltype(Row::kind) kind)
{
    for (const Row &candidate : table) {
        if (candidate.kind == kind)
            return candidate;
    }
    Q_UNREACHABLE();
    return table[0];
}

// Exact, case-sensitive match of the raw value.
template <typename Row, std::size_t N>
std::optional<decltype(Row::kind)> fromRawValue(const Row (&table)[N], QStringView raw)
{
    for (const Row &candidate : table) {
        if (raw == QLatin1String(candidate.rawValue))
            return candidate.kind;
    }
    return std::nullopt;
}

} // namespace ZidiEnumTable
