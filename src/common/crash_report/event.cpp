/*
 * Builds the JSON events of the crash reporter and wraps them for sending. new_event fills the
 * fields shared by log and fatal events; log_event adds a message, fatal_event an exception with
 * its stack and the thread's name. Breadcrumbs are attached to a finished event, and envelope
 * comes last, since it fixes the payload's byte length. resolve_frames turns raw addresses into
 * the frames that fatal_event takes.
 */
#include "common/crash_report/event.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <openssl/rand.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace common::crash_report {
namespace {

constexpr const char *CLIENT_NAME = "quintaris.crash-report";
constexpr const char *CLIENT_VERSION = "0.4.1";

std::string new_event_id() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        for (auto &byte : bytes) byte = static_cast<unsigned char>(std::rand());
    }
    // Marks the random bytes as a version 4 UUID: 0xff in byte 6 becomes 0x4f, in byte 8 it
    // becomes 0xbf.
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    // Room for 32 digits and a terminator; each snprintf ends with a zero that the next pair
    // overwrites.
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return std::string(text, 32);
}

std::string rfc3339_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The part below one second, padded to six digits when printed: 42 microseconds become
    // .000042.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long long>(micros));
    return text;
}

nlohmann::json system_contexts() {
    struct utsname names {};
    // A failed uname costs the event its contexts, not the event itself.
    if (uname(&names) != 0) return nlohmann::json::object();
    return {{"os", {{"name", "Linux"}, {"kernel_version", names.release}}},
            {"device", {{"arch", names.machine}}}};
}

std::string demangled(const char *symbol) {
    if (!symbol) return {};
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                     &std::free);
    // Names that do not demangle, such as the C symbol main, are returned unchanged.
    return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

std::string hex_address(std::uintptr_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

std::string base_name(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

double unix_time_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

nlohmann::json new_event(std::string_view level, const std::string &release) {
    return {{"event_id", new_event_id()},   {"timestamp", unix_time_now()},
            {"platform", "native"},         {"level", level},
            {"release", release},           {"sdk", {{"name", CLIENT_NAME}, {"version", CLIENT_VERSION}}},
            {"contexts", system_contexts()}};
}

nlohmann::json log_event(const std::string &release, std::string_view logger, std::string_view message) {
    auto event = new_event("error", release);
    event["logger"] = logger;
    event["logentry"] = {{"message", message}};
    return event;
}

nlohmann::json fatal_event(const std::string &release, std::string_view type, std::string_view value,
                           std::string_view mechanism, std::string_view thread_name,
                           const std::vector<Frame> &frames) {
    auto event = new_event("fatal", release);
    nlohmann::json frame_list = nlohmann::json::array();
    // The service wants the outermost frame first.
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        nlohmann::json entry = {{"instruction_addr", hex_address(frame->address)}};
        // Fields that could not be resolved are left out rather than sent empty; the address is
        // always there.
        if (!frame->function.empty()) entry["function"] = frame->function;
        if (!frame->module_path.empty()) {
            entry["filename"] = base_name(frame->module_path);
            entry["abs_path"] = frame->module_path;
        }
        frame_list.push_back(std::move(entry));
    }
    nlohmann::json exception = {
        {"type", type}, {"value", value}, {"mechanism", {{"type", mechanism}, {"handled", false}}}};
    if (!frame_list.empty()) exception["stacktrace"] = {{"frames", std::move(frame_list)}};
    // array() is spelled out because plain braces around a single json value can be read as a copy
    // of it instead of a one-element list.
    event["exception"] = {{"values", nlohmann::json::array({std::move(exception)})}};
    event["threads"] = {
        {"values", nlohmann::json::array({{{"name", thread_name}, {"crashed", true}, {"current", true}}})}};
    return event;
}

void attach_breadcrumbs(nlohmann::json &event, const std::vector<Breadcrumb> &breadcrumbs) {
    // Without breadcrumbs the key is left out of the event.
    if (breadcrumbs.empty()) return;
    nlohmann::json values = nlohmann::json::array();
    for (const auto &crumb : breadcrumbs)
        values.push_back({{"timestamp", crumb.timestamp},
                          {"level", crumb.level},
                          {"category", crumb.category},
                          {"message", crumb.message},
                          {"type", "default"}});
    event["breadcrumbs"] = {{"values", std::move(values)}};
}

std::vector<Frame> resolve_frames(void *const *addresses, int count) {
    std::vector<Frame> frames;
    // A negative count is taken as 0, as its cast to size_t would ask for a huge reservation.
    frames.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        Frame frame;
        frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
        Dl_info info{};
        // When no module contains the address, the frame is kept with the address alone, so the
        // stack keeps its depth.
        if (dladdr(addresses[i], &info) != 0) {
            frame.function = demangled(info.dli_sname);
            if (info.dli_fname) frame.module_path = info.dli_fname;
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::string envelope(const nlohmann::json &event, const Dsn &dsn) {
    // The dump must stay on one line, since newlines separate the envelope's parts; line breaks
    // inside strings are escaped by JSON. The replace handler substitutes invalid UTF-8, which a
    // log line or exception text may contain, where the default would throw.
    const std::string payload = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const nlohmann::json header = {{"event_id", event.value("event_id", std::string())},
                                   {"dsn", dsn.text()},
                                   {"sent_at", rfc3339_now()}};
    // length counts the payload's bytes after replacement and without the newline added behind it.
    const nlohmann::json item = {{"type", "event"}, {"length", payload.size()}};
    return header.dump() + "\n" + item.dump() + "\n" + payload + "\n";
}

}  // namespace common::crash_report
