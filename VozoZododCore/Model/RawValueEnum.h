#pragma once

#include <QStringView>

#include <optional>

// The engine's stored enumerations are written to disk by a fixed text, their
// raw value. Each such enumeration specialises EnumCases with its cases in
// declaration order and declares `QString rawValue(E)` next to itself, so the
// generic lookups below find it by argument-dependent lookup.
template <typename E>
struct EnumCases;

template <typename E>
constexpr auto allCases()
{
    return EnumCases<E>::values;
}

// Exact, case-sensitive match of a raw value; anything else gives no value.
template <typename E>
std::optional<E> fromRawValue(QStringView raw)
{
    for (E value : EnumCases<E>::values) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}
