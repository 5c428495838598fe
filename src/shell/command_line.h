#pragma once

#include <string>
#include <vector>

#include "common/result.h"

// What the command line asks for, and how a failed start is printed.
namespace command_line {

inline constexpr const char *DISPLAY_VERSION = "0.4.1-beta.2";
inline constexpr const char *RELEASE_VERSION = "0.4.1";

struct Mode {
    enum Kind { Version, SignInChild, Normal } kind = Normal;
    std::string authorize_url;  // SignInChild only
};

// "-V" or "--version" anywhere wins; then exactly "PROGRAM --mfa-auth URL"; anything else starts
// normally and the arguments are ignored.
Mode parse(const std::vector<std::string> &arguments);

// "Error: " and the outermost message, then "Caused by:" and the causes (numbered when several).
std::string failed_start_text(const common::Error &error);

}  // namespace command_line
