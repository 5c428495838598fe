#pragma once

#include <string>
#include <vector>

namespace common {

// The environment for a child program (ssh, the desktop cache tools, the sign-in child): this
// process's environment without the variables that redirect how programs load code or find their
// modules when running from an AppImage (LD_LIBRARY_PATH, LD_PRELOAD, APPDIR, APPIMAGE, ARGV0, OWD,
// PYTHONHOME, PYTHONPATH, GDK_PIXBUF_MODULE_FILE, GIO_MODULE_DIR, GSETTINGS_SCHEMA_DIR, QT_PLUGIN_PATH,
// QML2_IMPORT_PATH, QML_IMPORT_PATH). Entries are "NAME=value".
std::vector<std::string> clean_child_environment();

}  // namespace common
