/*
 * Rewrites an event in place so that the home directory and user name from the environment no
 * longer stand in its free text. scrub_event first removes whole members, then visits the known
 * places for text, and the helpers bring each string found there to scrub_str. The helpers look
 * members up with find and check their type before going deeper, so a missing or unexpected shape
 * is passed over and nothing is added to the event. The replacement pairs are read once per event
 * and shared by all these steps.
 */
#include "common/crash_report/scrub.h"

#include <cstdlib>
#include <optional>

#include "common/utf8.h"

namespace common::crash_report {
namespace {

// The text of a variable when it is valid UTF-8 of at least `min_chars` code points.
std::optional<std::string> usable_variable(const char *name, size_t min_chars) {
    // The length is counted in code points, not bytes. A HOME of "/" has one and is refused with a
    // minimum of 2; as a needle it would turn each slash of a path into "~".
    const char *value = std::getenv(name);
    if (!value) return std::nullopt;
    auto code_points = utf8::decode(value);
    if (!code_points || code_points->size() < min_chars) return std::nullopt;
    return std::string(value);
}

void scrub_string_member(nlohmann::json &object, const char *name, const ReplacementPairs &pairs) {
    auto found = object.find(name);
    if (found != object.end() && found->is_string()) scrub_str(found->get_ref<std::string &>(), pairs);
}

void scrub_member_values(nlohmann::json &object, const char *name, const ReplacementPairs &pairs) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_object()) return;
    for (auto &member : found->items()) scrub_value(member.value(), pairs);
}

// Lists appear either as {"values": [...]} or as a bare array.
nlohmann::json *values_of(nlohmann::json &event, const char *name) {
    auto found = event.find(name);
    if (found == event.end()) return nullptr;
    // The pointer leads into the event itself, so changes made through it are changes to the
    // event.
    if (found->is_array()) return &*found;
    if (found->is_object()) {
        auto values = found->find("values");
        if (values != found->end() && values->is_array()) return &*values;
    }
    return nullptr;
}

void scrub_frames(nlohmann::json &holder, const ReplacementPairs &pairs) {
    auto stacktrace = holder.find("stacktrace");
    if (stacktrace == holder.end() || !stacktrace->is_object()) return;
    auto frames = stacktrace->find("frames");
    if (frames == stacktrace->end() || !frames->is_array()) return;
    for (auto &frame : *frames) {
        if (!frame.is_object()) continue;
        scrub_string_member(frame, "filename", pairs);
        scrub_string_member(frame, "abs_path", pairs);
    }
}

}  // namespace

ReplacementPairs replacement_pairs_from_env() {
    ReplacementPairs pairs;
    // HOME goes first because it often contains USER: with /home/alice and alice, "/home/alice/x"
    // becomes "~/x". The other way round the text would turn into "/home/<user>/x" and the home
    // needle would no longer match.
    if (auto home = usable_variable("HOME", 2)) pairs.emplace_back(*home, "~");
    if (auto user = usable_variable("USER", 4); user && *user != "root") pairs.emplace_back(*user, "<user>");
    return pairs;
}

void scrub_str(std::string &text, const ReplacementPairs &pairs) {
    for (const auto &[needle, replacement] : pairs) {
        // An empty needle matches without moving `from` forward, so the loop below would not end.
        if (needle.empty()) continue;
        std::string::size_type at = text.find(needle);
        if (at == std::string::npos) continue;
        std::string out;
        std::string::size_type from = 0;
        // The search goes on in the old text behind the match, so a replacement is not searched
        // again for the same needle. With needle "anna", "annanna" becomes "<user>nna": the second
        // match would overlap the first.
        for (; at != std::string::npos; at = text.find(needle, from)) {
            out.append(text, from, at - from).append(replacement);
            from = at + needle.size();
        }
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
}

void scrub_value(nlohmann::json &value, const ReplacementPairs &pairs) {
    if (value.is_string()) {
        scrub_str(value.get_ref<std::string &>(), pairs);
    } else if (value.is_array() || value.is_object()) {
        // Iterating over an object yields its member values, which is why names stay as they are.
        for (auto &element : value) scrub_value(element, pairs);
    }
}

void scrub_event(nlohmann::json &event) {
    if (!event.is_object()) return;
    // Done before the return for empty pairs, so these members go even when the environment gives
    // nothing to replace. Erasing an absent name does nothing.
    for (const char *removed : {"user", "server_name", "request"}) event.erase(removed);

    const ReplacementPairs pairs = replacement_pairs_from_env();
    if (pairs.empty()) return;

    scrub_string_member(event, "message", pairs);
    if (auto logentry = event.find("logentry"); logentry != event.end() && logentry->is_object()) {
        scrub_string_member(*logentry, "message", pairs);
        // Parameters may be a list, an object or a single string; scrub_value takes each of these.
        if (auto params = logentry->find("params"); params != logentry->end()) scrub_value(*params, pairs);
    }
    if (auto *breadcrumbs = values_of(event, "breadcrumbs")) {
        for (auto &crumb : *breadcrumbs) {
            if (!crumb.is_object()) continue;
            scrub_string_member(crumb, "message", pairs);
            scrub_member_values(crumb, "data", pairs);
        }
    }
    if (auto *exceptions = values_of(event, "exception")) {
        for (auto &exception : *exceptions) {
            if (!exception.is_object()) continue;
            scrub_string_member(exception, "value", pairs);
            scrub_frames(exception, pairs);
        }
    }
    if (auto *threads = values_of(event, "threads")) {
        for (auto &thread : *threads)
            if (thread.is_object()) scrub_frames(thread, pairs);
    }
    scrub_member_values(event, "extra", pairs);
    scrub_member_values(event, "tags", pairs);
}

}  // namespace common::crash_report
