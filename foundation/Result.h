#pragma once
#include <cassert>
#include <utility>
#include <variant>

namespace tollvane {

// A value or an error, for operations whose failure is part of the contract (Swift's throws and Result).
template<typename T, typename E>
class Result {
public:
    static Result ok(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool isOk() const { return m_v.index() == 0; }
    explicit operator bool() const { return isOk(); }

    const T& value() const& { assert(isOk()); return std::get<0>(m_v); }
    T& value() & { assert(isOk()); return std::get<0>(m_v); }
    T&& value() && { assert(isOk()); return std::get<0>(std::move(m_v)); }
    const E& error() const { assert(!isOk()); return std::get<1>(m_v); }

    T valueOr(T fallback) const { return isOk() ? std::get<0>(m_v) : std::move(fallback); }

private:
    template<std::size_t I, typename A>
    Result(std::in_place_index_t<I> i, A&& a) : m_v(i, std::forward<A>(a)) {}
    std::variant<T, E> m_v;
};

// Success carries nothing.
template<typename E>
class Result<void, E> {
public:
    static Result ok() { return Result(); }
    static Result failure(E error) { Result r; r.m_failed = true; r.m_error = std::move(error); return r; }

    bool isOk() const { return !m_failed; }
    explicit operator bool() const { return isOk(); }
    const E& error() const { assert(m_failed); return m_error; }

private:
    Result() = default;
    bool m_failed = false;
    E m_error{};
};

} // namespace tollvane
