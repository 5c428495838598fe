/*
 * Decides where FreeRDP's channel modules come from and which channels a session uses.
 * ffi_set_addin_path fills one process-wide directory buffer; ffi_addin_provider turns each
 * request from FreeRDP into file and symbol names, tries that directory, then the built-in table,
 * and passes the result through the audio wrapper. ffi_load_bundled_channels reads a session's
 * settings, loads the static channels at once without the provider, and rebuilds the list of
 * dynamic channels, whose modules are looked up later. While the buffer is empty, both routes use
 * the built-in table alone.
 */
#include "common/utf8.h"
#include "rdp/ffi.h"
#include "rdp/ffi_audio.h"
#include "rdp/ffi_drive.h"
#include "rdp/freerdp_library.h"
#include "rdp/text.h"

#include "common/log.h"

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cmdline.h>
#include <winpr/wlog.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr size_t ADDIN_PATH_CAPACITY = 4096;
// A base name may have at most 599 bytes; a longer one counts as not found.
constexpr size_t BASE_NAME_LIMIT = 600;
// The other two limits allow at most 4095 + 1 + 3 + 599 + 3 = 4701 bytes for
// "<directory>/lib<base>.so", so this bound leaves room; raising either of them may make it skip
// candidates.
constexpr size_t FULL_PATH_LIMIT = 5120;

// An empty string means that there is no add-in directory. No lock guards the buffer, so it has to
// be set before lookups can run on other threads.
char g_bundled_addin_path[ADDIN_PATH_CAPACITY] = {0};

bool env_set(const char *name) { return std::getenv(name) != nullptr; }

// Parts of a module name come from channel requests; they may not leave the directory.
bool safe_component(const char *text) {
    // A request may leave out the subsystem or the type, so an absent part passes.
    if (!text) return true;
    return std::strchr(text, '/') == nullptr && std::strstr(text, "..") == nullptr;
}

// Opens the candidates "lib<base>.so" and "<base>.so" in the add-in directory and returns the
// first of the two symbol names it finds.
void *find_in_directory(const std::string &base, const std::string &qualified, const std::string &entry) {
    if (base.size() >= BASE_NAME_LIMIT) return nullptr;
    // For channel "audin" with subsystem "pulse" this tries "libaudin-client-pulse.so" and then
    // "audin-client-pulse.so".
    for (const std::string &file : {"lib" + base + ".so", base + ".so"}) {
        std::string full = std::string(g_bundled_addin_path) + "/" + file;
        if (full.size() >= FULL_PATH_LIMIT) continue;
        // RTLD_NOW makes a module with unresolved functions fail here, where the next candidate
        // can still be tried, and not later at its first call.
        void *module = dlopen(full.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!module) continue;
        void *symbol = dlsym(module, qualified.c_str());
        // The plain name, such as "DVCPluginEntry", serves modules that do not export the prefixed
        // "disp_DVCPluginEntry".
        if (!symbol) symbol = dlsym(module, entry.c_str());
        // The handle is deliberately not closed on success: the returned address points into the
        // module, which has to stay loaded while FreeRDP may call it.
        if (symbol) return symbol;
        dlclose(module);
    }
    return nullptr;
}

// A static channel from its file in the add-in directory, else from FreeRDP's built-in table.
PVIRTUALCHANNELENTRYEX static_channel_entry(const char *channel, bool quiet) {
    if (g_bundled_addin_path[0]) {
        std::string file = std::string(g_bundled_addin_path) + "/lib" + channel + "-client.so";
        void *module = dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!module) {
            // dlerror describes the most recent failure, so it is read before any other dl call.
            if (!quiet) ffi_log(spdlog::level::debug, "%s: dlopen failed: %s", channel, dlerror());
        } else {
            std::string qualified = std::string(channel) + "_VirtualChannelEntryEx";
            void *symbol = dlsym(module, qualified.c_str());
            if (!symbol) symbol = dlsym(module, "VirtualChannelEntryEx");
            if (symbol) return reinterpret_cast<PVIRTUALCHANNELENTRYEX>(symbol);
            if (!quiet) ffi_log(spdlog::level::warn, "%s: entry symbol not found", channel);
            dlclose(module);
        }
    }
    // Also reached when the file opened but had neither symbol, so a module without a usable entry
    // does not hide the built-in channel.
    auto builtin = freerdp_channels_load_static_addin_entry(
        channel, nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX);
    if (builtin && !quiet) ffi_log(spdlog::level::debug, "%s: using the built-in channel entry", channel);
    // With the ENTRYEX flag FreeRDP's table hands out the extended entry behind the plain type.
    return reinterpret_cast<PVIRTUALCHANNELENTRYEX>(reinterpret_cast<void *>(builtin));
}

// `arguments`, when given, reach the channel as its add-in arguments and must outlive it.
bool load_static_channel(rdpChannels *channels, rdpSettings *settings, const char *channel, bool quiet,
                         ADDIN_ARGV *arguments = nullptr) {
    PVIRTUALCHANNELENTRYEX entry = static_channel_entry(channel, quiet);
    // A missing entry and a failed load both give false, so the caller counts only channels that
    // really loaded.
    if (!entry) return false;
    int rc = freerdp_channels_client_load_ex(channels, settings, entry, arguments);
    if (!quiet) ffi_log(spdlog::level::debug, "%s: freerdp_channels_client_load_ex rc=%d", channel, rc);
    return rc == 0;
}

// A module's entry from the add-in directory, else from FreeRDP's built-in table.
PVIRTUALCHANNELENTRY find_entry(const std::string &channel, const char *subsystem, const char *type,
                                DWORD flags) {
    std::string entry = rdp::ffi::addin_entry_name(channel, subsystem, type, flags);
    // The name is empty when the request has no subsystem, no known flag and no type; then there
    // is no symbol to look for in either place.
    if (entry.empty()) return nullptr;
    // The prefix is the subsystem when there is one: "pulse" for rdpsnd gives
    // "pulse_freerdp_rdpsnd_client_subsystem_entry".
    std::string prefix = subsystem ? std::string(subsystem) : channel;
    void *found = nullptr;
    if (g_bundled_addin_path[0])
        found = find_in_directory(rdp::ffi::addin_base_name(channel, subsystem, type), prefix + "_" + entry,
                                  entry);
    if (found) return reinterpret_cast<PVIRTUALCHANNELENTRY>(found);
    return freerdp_channels_load_static_addin_entry(channel.c_str(), subsystem, type, flags);
}

// The pointers borrow from `args`, so they are valid only while that vector lives unchanged.
std::vector<const char *> c_strings(const std::vector<std::string> &args) {
    std::vector<const char *> params;
    for (auto &arg : args) params.push_back(arg.c_str());
    return params;
}

void add_dynamic_channel(rdpSettings *settings, const std::vector<std::string> &args) {
    const auto params = c_strings(args);
    freerdp_client_add_dynamic_channel(settings, params.size(), params.data());
}

// Lists a static channel with its arguments in the settings, replacing an earlier entry, and
// returns the listed arguments: the settings keep them for as long as the channel lives.
ADDIN_ARGV *list_static_channel(rdpSettings *settings, const std::vector<std::string> &args) {
    // The first argument is the channel's name, so `args` must not be empty. Without this removal
    // a repeated load could keep the earlier entry and its old arguments.
    freerdp_client_del_static_channel(settings, args.front().c_str());
    const auto params = c_strings(args);
    if (!freerdp_client_add_static_channel(settings, params.size(), params.data())) return nullptr;
    return freerdp_static_channel_collection_find(settings, args.front().c_str());
}

// Gives the static and the dynamic sound channel the same arguments. With graphics on and no
// latency set in the environment they are "rdpsnd", "sys:pulse", "format:1" and "latency:400";
// with graphics off only the first two remain.
std::vector<std::string> sound_arguments(bool gfx_off) {
    if (gfx_off) return {"rdpsnd", "sys:pulse"};
    return {"rdpsnd", "sys:pulse", "format:1", "latency:" + std::to_string(rdp::ffi::rdpsnd_latency_ms())};
}

// Empties the dynamic-channel list, releasing its entries (a repeated LoadChannels rebuilds it).
void clear_dynamic_channels(rdpSettings *settings) {
    // Entry 0 is removed each time, so the loop relies on every deletion lowering the count.
    while (freerdp_settings_get_uint32(settings, FreeRDP_DynamicChannelCount) > 0) {
        auto *first = static_cast<const ADDIN_ARGV *>(
            freerdp_settings_get_pointer_array(settings, FreeRDP_DynamicChannelArray, 0));
        // An entry that cannot be read or deleted would come up again forever, so the count is set
        // to zero and the loop ends.
        if (!first || first->argc < 1 || !freerdp_client_del_dynamic_channel(settings, first->argv[0])) {
            freerdp_settings_set_uint32(settings, FreeRDP_DynamicChannelCount, 0);
            return;
        }
    }
}

void enable_audio_debug_once() {
    // The variable is read at the first call only; setting it later in the same process changes
    // nothing here.
    static std::once_flag ONCE;
    std::call_once(ONCE, [] {
        if (!env_set("QUINTARIS_AUDIO_DEBUG")) return;
        for (const char *tag : {"com.freerdp.channels.rdpsnd.client", "com.freerdp.channels.audin.client"}) {
            // FreeRDP's logger and the program's logger of the same name have separate levels, so
            // both are lowered.
            if (wLog *log = WLog_Get(tag)) WLog_SetLogLevel(log, WLOG_DEBUG);
            common::log::get(tag)->set_level(spdlog::level::debug);
        }
        ffi_log(spdlog::level::info, "audio debug logging enabled (rdpsnd+audin -> WLOG_DEBUG)");
    });
}

}  // namespace

namespace rdp::ffi {

// Maps the long names used for dynamic channels to the short ones in module file names, so a
// display control request looks for "libdisp-client.so". Other names pass unchanged.
std::string addin_channel_alias(const std::string &name) {
    if (name == "Microsoft::Windows::RDS::DisplayControl") return "disp";
    if (name == "Microsoft::Windows::RDS::Graphics" || name == "RDPGFX") return "rdpgfx";
    return name;
}

// The type counts only together with a subsystem: "disp" with type "DVCPluginEntry" and no
// subsystem still gives "disp-client".
std::string addin_base_name(const std::string &channel, const char *subsystem, const char *type) {
    if (subsystem && type) return channel + "-client-" + subsystem + "-" + type;
    if (subsystem) return channel + "-client-" + subsystem;
    return channel + "-client";
}

std::string addin_entry_name(const std::string &channel, const char *subsystem, const char *type,
                             DWORD flags) {
    // The order of the tests matters: a subsystem outweighs all flags, and the type is used as the
    // symbol name only when none of the three flags is set.
    if (subsystem) return "freerdp_" + channel + "_client_subsystem_entry";
    if (flags & FREERDP_ADDIN_CHANNEL_STATIC)
        return (flags & FREERDP_ADDIN_CHANNEL_ENTRYEX) ? "VirtualChannelEntryEx" : "VirtualChannelEntry";
    if (flags & FREERDP_ADDIN_CHANNEL_DYNAMIC) return "DVCPluginEntry";
    if (flags & FREERDP_ADDIN_CHANNEL_DEVICE) return "DeviceServiceEntry";
    return type ? type : "";
}

// Accepts leading spaces, a sign and then digits to the end; anything else gives 400. So " 150"
// gives 150, "5" and "-7" give 20, "9000" gives 2000, and "12ms" gives 400.
int rdpsnd_latency_ms() {
    constexpr int DEFAULT = 400;
    const char *value = std::getenv("QUINTARIS_RDPSND_LATENCY");
    if (!value) return DEFAULT;
    const char *at = value;
    while (*at && std::isspace(static_cast<unsigned char>(*at))) ++at;
    bool negative = false;
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    if (!*at) return DEFAULT;
    long long magnitude = 0;
    for (; *at; ++at) {
        if (!std::isdigit(static_cast<unsigned char>(*at))) return DEFAULT;
        // Growth stops once the value reaches a million, so a long row of digits cannot overflow,
        // and the clamp would cut it to the limit anyway. The loop still runs on to check the
        // remaining characters.
        if (magnitude < 1'000'000) magnitude = magnitude * 10 + (*at - '0');
    }
    long long latency = negative ? -magnitude : magnitude;
    return int(std::clamp<long long>(latency, 20, 2000));
}

void init_bundled_addins(const std::string &path_bytes) {
    // The C string passed on below would end at an embedded zero byte and name another directory,
    // so such a path is ignored, and the provider is not registered by this call.
    if (path_bytes.find('\0') != std::string::npos) return;
    std::string path = common::utf8::lossy(path_bytes);
    if (!ffi_set_addin_path(path.c_str()))
        common::log::get("rdp::ffi")
            ->warn(
                "Add-in directory {} refused (not an absolute path of at most 4095 bytes); "
                "only the built-in channels are available",
                path);
    // Registered even after a refused path, because the provider also supplies the built-in
    // entries, the audio wrappers and the program's drive device.
    freerdp_library().when_loaded(ffi_register_bundled_addin_provider);
    common::log::get("rdp::ffi")->debug("FreeRDP addin provider registered, path: {}", path);
}

}  // namespace rdp::ffi

extern "C" {

// A null path leaves the earlier directory in force, while a relative or overlong one clears it,
// so that lookups do not go on in a directory the caller meant to replace.
BOOL ffi_set_addin_path(const char *path) {
    if (!path) return FALSE;
    size_t length = std::strlen(path);
    if (path[0] != '/' || length >= ADDIN_PATH_CAPACITY) {
        g_bundled_addin_path[0] = '\0';
        return FALSE;
    }
    std::memcpy(g_bundled_addin_path, path, length + 1);
    return TRUE;
}

void ffi_register_bundled_addin_provider(void) { freerdp_register_addin_provider(ffi_addin_provider, 0); }

PVIRTUALCHANNELENTRY ffi_addin_provider(LPCSTR name, LPCSTR subsystem, LPCSTR type, DWORD flags) {
    // rdpdr is left to FreeRDP's own lookup; ffi_load_bundled_channels loads it without asking
    // this provider.
    if (!name || std::strcmp(name, "rdpdr") == 0) return nullptr;
    // Must come before find_entry, which builds file paths from these parts.
    if (!safe_component(name) || !safe_component(subsystem) || !safe_component(type)) return nullptr;
    std::string channel = rdp::ffi::addin_channel_alias(name);
    // The drive device is always the program's own, however FreeRDP asks for it (FreeRDP 3.10
    // gives the entry type and no flags), and never nothing, so that FreeRDP does not look for
    // its own, which follows links out of the shared folder.
    if (channel == "drive" && !subsystem) return rdp::ffi::shared_folder_entry();
    return rdp::ffi::wrap_audio_entry(channel, subsystem, flags, find_entry(channel, subsystem, type, flags));
}

// Returns how many static channels were loaded, from 0 to 4. Dynamic channels are only listed in
// the settings and do not count.
int ffi_load_bundled_channels(rdpContext *context) {
    if (!context || !context->settings || !context->channels) return 0;
    rdpSettings *settings = context->settings;
    rdpChannels *channels = context->channels;
    int loaded = 0;

    BOOL rdpdr_on = freerdp_settings_get_bool(settings, FreeRDP_DeviceRedirection);
    ffi_log(spdlog::level::debug, "ffi_load_bundled_channels: rdpdr_on=%d", rdpdr_on);
    if (rdpdr_on && load_static_channel(channels, settings, "rdpdr", false)) ++loaded;

    BOOL cliprdr_on = freerdp_settings_get_bool(settings, FreeRDP_RedirectClipboard);
    ffi_log(spdlog::level::debug, "ffi_load_bundled_channels: cliprdr_on=%d", cliprdr_on);
    if (cliprdr_on && load_static_channel(channels, settings, "cliprdr", false)) ++loaded;

    enable_audio_debug_once();
    BOOL audio_on = freerdp_settings_get_bool(settings, FreeRDP_AudioPlayback);
    ffi_log(spdlog::level::debug, "ffi_load_bundled_channels: audio_on=%d", audio_on);
    bool gfx_off = env_set("QUINTARIS_DISABLE_RDPGFX");
    // Sound is offered on the static channel as well as the dynamic one, as FreeRDP's own client
    // does: some servers (xrdp) play only on the static one.
    if (audio_on) {
        ADDIN_ARGV *arguments = list_static_channel(settings, sound_arguments(gfx_off));
        if (arguments && load_static_channel(channels, settings, "rdpsnd", false, arguments)) ++loaded;
    } else {
        // Drops an entry left by an earlier load, so that sound switched off is not still listed.
        freerdp_client_del_static_channel(settings, "rdpsnd");
    }

    // drdynvc carries the dynamic channels listed below. It is loaded quietly, so a failure shows
    // only in the returned count.
    if (load_static_channel(channels, settings, "drdynvc", true)) ++loaded;

    // Must come before the additions below; whatever was listed as a dynamic channel before this
    // call is dropped.
    clear_dynamic_channels(settings);
    if (freerdp_settings_get_bool(settings, FreeRDP_SupportDisplayControl))
        add_dynamic_channel(settings, {"disp"});
    if (!gfx_off) {
        add_dynamic_channel(settings, {"rdpgfx"});
        ffi_log(spdlog::level::debug,
                "rdpgfx dynamic channel enabled (set QUINTARIS_DISABLE_RDPGFX to opt out)");
    }
    if (audio_on) {
        const auto arguments = sound_arguments(gfx_off);
        add_dynamic_channel(settings, arguments);
        // The last argument is the latency only while graphics is on; otherwise it would be
        // "sys:pulse".
        if (!gfx_off && env_set("QUINTARIS_AUDIO_DEBUG"))
            ffi_log(spdlog::level::info, "rdpsnd dynamic channel: %s", arguments.back().c_str());
    }
    BOOL mic_on = freerdp_settings_get_bool(settings, FreeRDP_AudioCapture);
    ffi_log(spdlog::level::debug, "ffi_load_bundled_channels: mic_on=%d", mic_on);
    if (mic_on) {
        if (gfx_off)
            add_dynamic_channel(settings, {"audin", "sys:pulse"});
        else
            add_dynamic_channel(settings, {"audin", "sys:pulse", "format:1"});
    }

    // Registers the provider on every load, so that the dynamic channels just listed are resolved
    // through it.
    ffi_register_bundled_addin_provider();
    return loaded;
}

}  // extern "C"
