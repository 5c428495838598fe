#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

// Removes the user's identity from a crash-report event before it leaves the process.
namespace common::crash_report {

// Ordered (needle, replacement) pairs; earlier pairs are applied first.
using ReplacementPairs = std::vector<std::pair<std::string, std::string>>;

// (HOME, "~") when HOME is valid UTF-8 of at least 2 characters, then (USER, "<user>") when USER
// is valid UTF-8 of at least 4 characters and not "root". Read afresh on every call.
ReplacementPairs replacement_pairs_from_env();

// Replaces every non-overlapping occurrence of each needle, left to right, pair after pair.
void scrub_str(std::string &text, const ReplacementPairs &pairs);

// Scrubs every string inside a JSON value at any depth; member names are kept.
void scrub_value(nlohmann::json &value, const ReplacementPairs &pairs);

// The before-send hook: drops "user", "server_name" and "request", then scrubs the message, the
// log entry, breadcrumbs, exception values and frame paths, thread frame paths, extra and tags.
// It never drops the event.
void scrub_event(nlohmann::json &event);

}  // namespace common::crash_report
