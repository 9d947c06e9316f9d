#pragma once
// A value or an Error. Small on purpose: no exceptions cross layers or threads.
// A layer that must tell its own failures apart before they become Error
// values names another failure type.
#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "domain/error.hpp"

namespace varnwick {

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const {
        assert(!ok());
        return std::get<1>(v_);
    }
    E take_error() && {
        assert(!ok());
        return std::get<1>(std::move(v_));
    }

    T value_or(T fallback) const { return ok() ? std::get<0>(v_) : std::move(fallback); }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : e_(std::move(error)) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const {
        assert(!ok());
        return *e_;
    }
    E take_error() && {
        assert(!ok());
        return std::move(*e_);
    }

private:
    std::optional<E> e_;
};

using Status = Result<void>;

}  // namespace varnwick
