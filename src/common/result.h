#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace common {

// A failure with a readable chain of texts: the outermost message first, then each cause.
class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Wraps this error in an outer message; the old message becomes the first cause.
    Error context(std::string outer) && {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }

    const std::string &message() const { return chain_.front(); }
    std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
    const std::vector<std::string> &chain() const { return chain_; }

    // All texts joined, outermost first.
    std::string joined(std::string_view separator = ": ") const {
        std::string out;
        for (size_t i = 0; i < chain_.size(); ++i) {
            if (i) out += separator;
            out += chain_[i];
        }
        return out;
    }

private:
    std::vector<std::string> chain_;
};

// A value or a failure. The failure type defaults to Error; modules whose callers must tell
// failure kinds apart use an error type of their own. Taken from a temporary result, the value
// and the error are handed over by value, so that `for (auto &x : f().value())` reads a value
// that lives as long as the loop, not one inside a destroyed result.
template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(state_); }
    const T &value() const & { return std::get<0>(state_); }
    T value() && { return std::get<0>(std::move(state_)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T operator*() && { return std::move(*this).value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const E &error() const & { return std::get<1>(state_); }
    E error() && { return std::get<1>(std::move(state_)); }

    // Adds an outer message to a failure; a success passes through unchanged.
    Result context(std::string outer) && requires std::is_same_v<E, Error> {
        if (ok()) return std::move(*this);
        return std::move(*this).error().context(std::move(outer));
    }

private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E &error() const & { return *error_; }
    E error() && { return std::move(*error_); }

    Result context(std::string outer) && requires std::is_same_v<E, Error> {
        if (ok()) return std::move(*this);
        return std::move(*error_).context(std::move(outer));
    }

private:
    std::optional<E> error_;
};

inline Error fail(std::string message) { return Error(std::move(message)); }

}  // namespace common
