#pragma once

#include "common/result.h"

#include <string>
#include <utility>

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
// The server ended the connection (a socket or TLS stream read its end).
inline constexpr const char *SERVER_CLOSED_TEXT = "the server closed the connection";
inline constexpr const char *SHORT_WRITE_TEXT = "failed to write whole buffer";

template <class T>
using VncResult = common::Result<T, VncError>;

}  // namespace vnc

// Returns the error of a failed VncResult expression from the enclosing function.
#define VNC_TRY(expr)                                                                                   \
    do {                                                                                                \
        if (auto vnc_try_result_ = (expr); !vnc_try_result_) return std::move(vnc_try_result_).error(); \
    } while (0)
