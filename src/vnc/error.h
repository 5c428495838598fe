#pragma once

#include <string>
#include <utility>
#include <variant>

// The error of every step of the RFB client, with its fixed display form.
namespace vnc {

struct VncError {
    enum class Kind { Io, Connect, Protocol, Auth, Security, Bounds };
    Kind kind;
    std::string detail;

    static VncError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static VncError connect(std::string text) { return {Kind::Connect, std::move(text)}; }
    static VncError protocol(std::string text) { return {Kind::Protocol, std::move(text)}; }
    static VncError auth(std::string text) { return {Kind::Auth, std::move(text)}; }
    static VncError security(std::string text) { return {Kind::Security, std::move(text)}; }
    static VncError bounds(std::string text) { return {Kind::Bounds, std::move(text)}; }

    // The text shown to the user: a prefix by kind, then the detail.
    std::string display() const;
};

// Early end of stream in the middle of an expected read, and a write the stream refused.
inline constexpr const char *SHORT_READ_TEXT = "failed to fill whole buffer";
inline constexpr const char *SHORT_WRITE_TEXT = "failed to write whole buffer";

template <class T>
class [[nodiscard]] VncResult {
public:
    VncResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    VncResult(VncError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T &value() & { return std::get<0>(state_); }
    const T &value() const & { return std::get<0>(state_); }
    T &&value() && { return std::get<0>(std::move(state_)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    const VncError &error() const & { return std::get<1>(state_); }
    VncError &&error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, VncError> state_;
};

template <>
class [[nodiscard]] VncResult<void> {
public:
    VncResult() = default;
    VncResult(VncError error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const VncError &error() const & { return error_; }
    VncError &&error() && { return std::move(error_); }

private:
    VncError error_{VncError::Kind::Io, {}};
    bool failed_ = false;
};

}  // namespace vnc

// Returns the error of a failed VncResult expression from the enclosing function.
#define VNC_TRY(expr)                                                                                   \
    do {                                                                                                \
        if (auto vnc_try_result_ = (expr); !vnc_try_result_) return std::move(vnc_try_result_).error(); \
    } while (0)
