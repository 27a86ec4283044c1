#pragma once

#include <QList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <type_traits>

// Lookups over a constant table that describes a closed enumeration, one row
// per case in declaration order, so each case is described in one place. A row
// has at least `kind` (the enumerator) and `rawValue` (a Latin-1 C string, the
// stored or wire form); captions are kept as UTF-8 English and Turkish
// literals and go through zidiText when asked for, never earlier.
//
// A table normally lives in the .cpp of its enumeration. One that other code
// must enumerate or parse knowing only the type (templates, array sizes)
// is published instead by specialising TableOf in the enumeration's header:
//
//     template <>
//     struct ZidiEnumTable::TableOf<Colour>
//     {
//         struct Row { Colour kind; const char *rawValue; };
//         static constexpr Row rows[] = {{Colour::red, "red"}, {Colour::blue, "blue"}};
//     };
namespace ZidiEnumTable {

// The cases in table order; `Value` is a type to wrap each in (a value class
// around the enumerator), the enumerator itself by default.
template <typename Value = void, typename Row, std::size_t N>
auto allCases(const Row (&table)[N])
{
    using Case = std::conditional_t<std::is_void_v<Value>, decltype(Row::kind), Value>;
    QList<Case> cases;
    cases.reserve(qsizetype(N));
    for (const Row &row : table)
        cases.append(Case(row.kind));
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

template <typename E>
struct TableOf;

// The same lookups for a published table, by type alone. The cases come as a
// constant array, so their number can size other arrays.
template <typename E>
constexpr auto allCases()
{
    constexpr const auto &table = TableOf<E>::rows;
    std::array<E, std::size(table)> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = table[i].kind;
    return cases;
}

template <typename E>
const auto &row(E kind)
{
    return ZidiEnumTable::row(TableOf<E>::rows, kind);
}

template <typename E>
std::optional<E> fromRawValue(QStringView raw)
{
    return ZidiEnumTable::fromRawValue(TableOf<E>::rows, raw);
}

} // namespace ZidiEnumTable
