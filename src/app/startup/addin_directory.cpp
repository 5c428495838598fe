/*
 * Picks one directory path, environment first, without checking that it exists.
 */
#include "app/startup/addin_directory.h"

#include <cstdlib>

#include "common/paths.h"

namespace app {

std::optional<std::filesystem::path> addin_directory() {
    if (const char *configured = std::getenv("QUINTARIS_ADDIN_PATH")) {
        std::filesystem::path path(configured);
        if (path.is_absolute()) return path;
        // A variable that is set but unusable never falls back to the data directory.
        return std::nullopt;
    }
    auto data = common::paths::data_dir();
    if (!data) return std::nullopt;
    return *data / "freerdp-addins";
}

}  // namespace app
