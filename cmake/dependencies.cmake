find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick QuickControls2)
find_package(PkgConfig REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL 3 REQUIRED)
# OpenSSL's headers without its libraries: the program loads OpenSSL on first use
# (src/common/openssl_library.h).
add_library(openssl_headers INTERFACE)
target_include_directories(openssl_headers SYSTEM INTERFACE ${OPENSSL_INCLUDE_DIR})
find_package(CURL REQUIRED)
# libcurl's headers without the library: the program loads libcurl on first use
# (src/common/curl_library.h).
add_library(curl_headers INTERFACE)
target_include_directories(curl_headers SYSTEM INTERFACE ${CURL_INCLUDE_DIRS})
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# libsecret's headers without the library: the program loads libsecret on first use
# (src/security/secret_library.h).
add_library(secret_headers INTERFACE)
target_include_directories(secret_headers SYSTEM INTERFACE ${LIBSECRET_INCLUDE_DIRS})
pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(FREERDP REQUIRED IMPORTED_TARGET freerdp3 freerdp-client3 winpr3)
# FreeRDP's headers without its libraries: the RDP engine loads FreeRDP on first use
# (src/rdp/freerdp_library.h), so that a start that opens no RDP session does not load it.
add_library(freerdp_headers INTERFACE)
target_include_directories(freerdp_headers SYSTEM INTERFACE ${FREERDP_INCLUDE_DIRS})
target_compile_options(freerdp_headers INTERFACE ${FREERDP_CFLAGS_OTHER})
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(XCB_XKB REQUIRED IMPORTED_TARGET xcb-xkb)
pkg_check_modules(XKBCOMMON_X11 REQUIRED IMPORTED_TARGET xkbcommon-x11 xkbcommon)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)

# What only the tests and the benchmarks build with
if(BUILD_TESTING)
  find_package(Qt6 6.4 REQUIRED COMPONENTS QuickTest Test)
  find_package(GTest REQUIRED)
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
endif()
if(QUINTARIS_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
