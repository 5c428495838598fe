#pragma once

#include "common/result.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// Starting, watching and reaping the sign-in child ("<program> --mfa-auth URL") from the parent.
namespace signin::aad_child {

// Environment variables by name; values are the raw bytes.
using Environment = std::map<std::string, std::string>;

Environment current_environment();

// Splits a path list at ":" and white space, drops empty pieces and pieces containing "/snap/",
// and joins the rest with ":".
std::string strip_snap_library_paths(std::string_view value);

// Cleans one inherited path-list variable for the child: unset or non-UTF-8 values are left
// alone; a value with nothing left is removed; a changed value is replaced (and a debug line
// logged); an unchanged one is inherited.
void sanitize_inherited_env_for_subprocess(const Environment &inherited, Environment &child,
                                           const std::string &name);

// The child's environment: the inherited one with WEBKIT_DISABLE_COMPOSITING_MODE and
// WEBKIT_DISABLE_DMABUF_RENDERER set to "1", the host's libraries first when running from an
// AppImage (APPDIR set, GTK/GIO module variables removed), and Snap paths taken out of
// LD_LIBRARY_PATH and LD_PRELOAD.
Environment sign_in_child_environment(const Environment &inherited);

// The running program for the child to start: "/proc/self/exe" itself, so that the child is this
// very program even after its file was replaced on disk. An error when the link cannot be read.
common::Result<std::filesystem::path> own_executable();

// A finished child: its wait status and everything it wrote (the last 1 MiB of each stream).
struct ChildRun {
    int wait_status = 0;
    std::string out;
    std::string err;
};

// Starts `executable --mfa-auth authorize_url` in its own process group with `environment`,
// standard output and error on pipes (read while it runs, so it never blocks on them) and
// standard input inherited; polls every 100 ms and kills the group once `timeout` has passed.
// The error's message is the complete log line for the failure.
common::Result<ChildRun> run_login_child(const std::filesystem::path &executable,
                                         const std::string &authorize_url, const Environment &environment,
                                         std::chrono::seconds timeout);

}  // namespace signin::aad_child
