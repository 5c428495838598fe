/*
 * Copies the entries of environ into strings of their own, skipping those whose name is on a fixed
 * list; the process's own environment is left as it is.
 */
#include "common/child_env.h"

#include <unistd.h>
#include <array>
#include <string_view>

namespace common {
namespace {

constexpr std::array<std::string_view, 14> DROPPED = {"LD_LIBRARY_PATH",
                                                      "LD_PRELOAD",
                                                      "APPDIR",
                                                      "APPIMAGE",
                                                      "ARGV0",
                                                      "OWD",
                                                      "PYTHONHOME",
                                                      "PYTHONPATH",
                                                      "GDK_PIXBUF_MODULE_FILE",
                                                      "GIO_MODULE_DIR",
                                                      "GSETTINGS_SCHEMA_DIR",
                                                      "QT_PLUGIN_PATH",
                                                      "QML2_IMPORT_PATH",
                                                      "QML_IMPORT_PATH"};

bool dropped(std::string_view entry) {
    // An entry without '=' makes find return npos, so the whole entry counts as the name. The
    // comparison is exact: "LD_PRELOAD=/x.so" gives "LD_PRELOAD" and is dropped, while
    // "LD_PRELOAD_X=1" is kept.
    auto name = entry.substr(0, entry.find('='));
    for (auto candidate : DROPPED)
        if (name == candidate) return true;
    return false;
}

}  // namespace

std::vector<std::string> clean_child_environment() {
    std::vector<std::string> out;
    // environ ends with a null pointer and can itself be null, for instance after clearenv.
    for (char **entry = environ; entry && *entry; ++entry)
        if (!dropped(*entry)) out.emplace_back(*entry);
    return out;
}

}  // namespace common
