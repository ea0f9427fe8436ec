#pragma once
// The outcome of an operation that can fail: its value, or the error that kept it from one. A success
// tests true, so callers read forwards: `if (!r) report(r.error());`. The class is [[nodiscard]], so every
// function returning one is: an outcome cannot be dropped without a cast to void. An error converts
// implicitly, so `return Error{...};` fails the operation; Result<void, E> has no value, and
// `return {};` is its success.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

template <class T, class E>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<T, E>, "a value and an error of one type could not be told apart");

public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok(); otherwise they throw std::bad_variant_access.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // The value, or `fallback` when the operation failed.
    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
    }
    // Only when !ok().
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    friend bool operator==(const Result&, const Result&) = default;

private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;  // success
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when !ok(); otherwise they throw std::bad_optional_access.
    const E& error() const& { return error_.value(); }
    E&& error() && { return std::move(error_).value(); }

    friend bool operator==(const Result&, const Result&) = default;

private:
    std::optional<E> error_;
};

namespace vm_try_detail {
template <class T, class E>
T take(Result<T, E>&& outcome) {
    return std::move(outcome).value();
}
template <class E>
void take(Result<void, E>&&) {}
}  // namespace vm_try_detail

// Evaluates `expression`, a Result; when it failed, returns its error from the enclosing function, which
// must return a Result with the same error type (or one made from it); else it is the value, if any:
// `const auto config = VM_TRY(readConfig(path));`. A GNU statement expression (GCC and Clang), as C++ has
// no other way for an expression to return from its function.
#define VM_TRY(expression)                                                                  \
    __extension__({                                                                         \
        auto vm_try_outcome_ = (expression);                                                \
        if (!vm_try_outcome_) return std::move(vm_try_outcome_).error();                    \
        vm_try_detail::take(std::move(vm_try_outcome_));                                    \
    })
