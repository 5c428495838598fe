/*
 * Turns the argument list into a start mode, and a failed start's error chain into printable text.
 * The two functions share no state and neither prints nor exits.
 */
#include "shell/command_line.h"

#include <cstdio>

namespace command_line {
namespace {

// Continues a multi-line cause with the given indentation.
std::string indent_continuations(const std::string &text, const std::string &indent) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

}  // namespace

Mode parse(const std::vector<std::string> &arguments) {
    // The whole list is scanned first, so "PROGRAM --mfa-auth --version" reports the version
    // instead of starting a sign-in.
    for (const auto &argument : arguments)
        if (argument == "-V" || argument == "--version") return {Mode::Version, {}};
    if (arguments.size() == 3 && arguments[1] == "--mfa-auth") return {Mode::SignInChild, arguments[2]};
    return {Mode::Normal, {}};
}

std::string failed_start_text(const common::Error &error) {
    std::string out = "Error: " + error.message() + "\n";
    const auto causes = error.causes();
    if (causes.empty()) return out;
    out += "\nCaused by:\n";
    if (causes.size() == 1) return out + "    " + indent_continuations(causes[0], "    ") + "\n";
    for (size_t i = 0; i < causes.size(); ++i) {
        char index[24];
        // The number and its colon fill seven columns ("    0: "), which is why continuation lines
        // are indented by seven spaces.
        std::snprintf(index, sizeof index, "%5zu: ", i);
        out += index + indent_continuations(causes[i], "       ") + "\n";
    }
    return out;
}

}  // namespace command_line
