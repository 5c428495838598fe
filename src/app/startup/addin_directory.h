#pragma once

#include <filesystem>
#include <optional>

namespace app {

// Where FreeRDP channel add-ins are loaded from: QUINTARIS_ADDIN_PATH when it names an absolute
// directory, else "freerdp-addins" in the per-user data directory. Nothing (no external add-ins)
// when the variable is empty or relative, or no data directory is known: a relative directory
// would load code from wherever the program was started.
std::optional<std::filesystem::path> addin_directory();

}  // namespace app
