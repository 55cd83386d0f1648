#pragma once
// The outcome of a settled promise: a value or the exception it was rejected with.

#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

namespace korvanix {

namespace detail {
// A rejection must carry an error; a null exception_ptr would make `catch` blocks see nothing at all.
inline std::exception_ptr nonNullError(std::exception_ptr error) {
    if (error) {
        return error;
    }
    return std::make_exception_ptr(std::runtime_error("Promise rejected without an error"));
}
} // namespace detail

template <class T>
class Settled {
public:
    static Settled fulfilled(T value) { return Settled(std::in_place_index<0>, std::move(value)); }
    static Settled rejected(std::exception_ptr error) {
        return Settled(std::in_place_index<1>, detail::nonNullError(std::move(error)));
    }

    bool isFulfilled() const { return mResult.index() == 0; }
    bool isRejected() const { return mResult.index() == 1; }

    // The value; rethrows the rejection.
    const T& value() const& {
        rethrowIfRejected();
        return std::get<0>(mResult);
    }
    T& value() & {
        rethrowIfRejected();
        return std::get<0>(mResult);
    }
    // The rejection, or null when fulfilled.
    std::exception_ptr error() const { return isRejected() ? std::get<1>(mResult) : std::exception_ptr(); }

private:
    template <std::size_t I, class V>
    Settled(std::in_place_index_t<I> index, V&& v) : mResult(index, std::forward<V>(v)) {}

    void rethrowIfRejected() const {
        if (isRejected()) {
            std::rethrow_exception(std::get<1>(mResult));
        }
    }

    std::variant<T, std::exception_ptr> mResult;
};

template <>
class Settled<void> {
public:
    static Settled fulfilled() { return Settled(nullptr); }
    static Settled rejected(std::exception_ptr error) { return Settled(detail::nonNullError(std::move(error))); }

    bool isFulfilled() const { return !mError; }
    bool isRejected() const { return static_cast<bool>(mError); }
    // Returns when fulfilled; rethrows the rejection.
    void value() const {
        if (mError) {
            std::rethrow_exception(mError);
        }
    }
    std::exception_ptr error() const { return mError; }

private:
    explicit Settled(std::exception_ptr error) : mError(std::move(error)) {}
    std::exception_ptr mError;
};

} // namespace korvanix
