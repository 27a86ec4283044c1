#pragma once

#include <type_traits>
#include <utility>
#include <variant>

// The one way a failure comes back to a caller in this project: a value or a
// typed error. Error types carry their own English and Turkish texts
// (a `description()` that goes through zidiText). Nothing here throws.

template <typename E>
struct ZidiUnexpected
{
    E error;
};

template <typename E>
ZidiUnexpected<std::decay_t<E>> zidiUnexpected(E &&error)
{
    return {std::forward<E>(error)};
}

template <typename T, typename E>
class ZidiExpected
{
public:
    ZidiExpected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template <typename U, typename = std::enable_if_t<std::is_constructible_v<E, U>>>
    ZidiExpected(ZidiUnexpected<U> unexpected)
        : m_state(std::in_place_index<1>, E(std::move(unexpected.error)))
    {
    }

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T &value() & { return std::get<0>(m_state); }
    const T &value() const & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    T value_or(T fallback) const { return has_value() ? value() : std::move(fallback); }

    E &error() & { return std::get<1>(m_state); }
    const E &error() const & { return std::get<1>(m_state); }

    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

private:
    std::variant<T, E> m_state;
};

template <typename E>
class ZidiExpected<void, E>
{
public:
    ZidiExpected() = default;
    template <typename U, typename = std::enable_if_t<std::is_constructible_v<E, U>>>
    ZidiExpected(ZidiUnexpected<U> unexpected) : m_error(E(std::move(unexpected.error))), m_failed(true)
    {
    }

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    const E &error() const { return m_error; }

private:
    E m_error{};
    bool m_failed = false;
};
