/*
 * Every logger writes to one distributing sink that exists from the first use of the registry, so
 * a logger handed out early starts to print as soon as init() adds the console behind that sink.
 * The registry's mutex makes init() and get() exclude each other, so a new logger is given its
 * level either before init() resets them all or from the environment afterwards.
 */
#include "common/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <mutex>

namespace common::log {
namespace {

// The Z is plain text and holds only because init() asks the formatter for UTC; %^ and %$ bound
// the coloured part, here the level.
constexpr const char *LOG_PATTERN = "%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v";

struct Registry {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
    bool initialised = false;
};

// Built on first call, so code that logs during static initialisation finds it ready.
Registry &registry() {
    static Registry REGISTRY;
    return REGISTRY;
}

bool colours_wanted() {
    const char *no_color = std::getenv("NO_COLOR");
    return !(no_color && *no_color);
}

}  // namespace

spdlog::level::level_enum level_from_env() {
    const char *value = std::getenv("QUINTARIS_LOG");
    if (!value || !*value) return spdlog::level::info;
    // Names are matched by case: "OFF" is unknown, comes back as off, differs from the literal
    // "off" and so gives info.
    auto level = spdlog::level::from_str(value);
    // from_str answers "off" for any text it does not know; only a literal "off" means off.
    if (level == spdlog::level::off && std::string(value) != "off") return spdlog::level::info;
    return level;
}

bool init() {
    auto &reg = registry();
    std::lock_guard lock(reg.mutex);
    if (reg.initialised) return false;
    spdlog::sink_ptr console;
    if (colours_wanted())
        console = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>();
    else
        console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    // Set before the sink is added, so no line goes out in the default format.
    console->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(LOG_PATTERN, spdlog::pattern_time_type::utc));
    reg.sinks->add_sink(console);
    // Loggers made before this point stand at info and are brought to the chosen level here.
    auto level = level_from_env();
    spdlog::set_level(level);
    spdlog::apply_all([level](const std::shared_ptr<spdlog::logger> &logger) { logger->set_level(level); });
    reg.initialised = true;
    return true;
}

std::shared_ptr<spdlog::logger> get(const std::string &area) {
    auto &reg = registry();
    std::lock_guard lock(reg.mutex);
    // Looked up and registered under one lock, since spdlog throws when a name is registered
    // twice.
    if (auto existing = spdlog::get(area)) return existing;
    auto logger = std::make_shared<spdlog::logger>(area, reg.sinks);
    logger->set_level(reg.initialised ? level_from_env() : spdlog::level::info);
    spdlog::register_logger(logger);
    return logger;
}

// Needs no registry lock: the _mt sink guards its own list.
void attach_sink(spdlog::sink_ptr sink) { registry().sinks->add_sink(std::move(sink)); }

}  // namespace common::log
