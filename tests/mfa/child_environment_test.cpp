// The environment the sign-in child gets from its parent.
#include "log_capture.h"
#include "signin/aad_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

using signin::aad_child::Environment;

// Returns nullopt for a name that is absent, so a removed variable can be told from one that is
// set to an empty text.
std::optional<std::string> value(const Environment &environment, const std::string &name) {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

// The inherited value "0" for WEBKIT_DISABLE_COMPOSITING_MODE must be replaced by "1", which shows
// that the switch is forced and not just a default.
TEST(ChildEnvironment, WebViewRenderingSwitchesAreSetAndTheRestIsInherited) {
    const Environment child = signin::aad_child::sign_in_child_environment(
        {{"HOME", "/home/u"}, {"DISPLAY", ":3"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}});
    EXPECT_EQ(value(child, "WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
    EXPECT_EQ(value(child, "WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    EXPECT_EQ(value(child, "HOME"), "/home/u");
    EXPECT_EQ(value(child, "DISPLAY"), ":3");
    EXPECT_FALSE(value(child, "GDK_BACKEND"));  // the child chooses its own default
}

// Runs every case once for LD_LIBRARY_PATH and once for LD_PRELOAD, because both follow the same
// rule.
TEST(ChildEnvironment, SnapPathsAreTakenOutOfInheritedLibraryPaths) {
    struct Case {
        std::optional<std::string> inherited;
        std::optional<std::string> child;  // nullopt: removed
        bool logged;
    };
    // Colons, spaces and tabs all separate entries, and what is kept is joined with colons again:
    // "/usr/lib /opt/lib\t/snap/x" becomes "/usr/lib:/opt/lib". Dropping only an empty entry, as
    // in "/usr/lib::/opt/lib", also counts as a change and is logged. When nothing is left the
    // variable is removed and no line is logged.
    const Case cases[] = {
        {"/snap/core22/current/usr/lib:/usr/lib", "/usr/lib", true},
        {"/snap/a/lib:/snap/b/lib", std::nullopt, false},
        {"/usr/lib", "/usr/lib", false},
        {"/usr/lib::/opt/lib", "/usr/lib:/opt/lib", true},
        {"/usr/lib /opt/lib\t/snap/x", "/usr/lib:/opt/lib", true},
        {std::nullopt, std::nullopt, false},
        {std::string("/snap/x:\xff", 9), std::string("/snap/x:\xff", 9), false},  // not UTF-8: untouched
    };
    const mfa_test::LogCapture log;
    for (const auto &c : cases) {
        for (const char *name : {"LD_LIBRARY_PATH", "LD_PRELOAD"}) {
            Environment inherited = {{"PATH", "/usr/bin"}};
            if (c.inherited) inherited[name] = *c.inherited;
            // One capture serves all cases, so a line belongs to this call only if the log has
            // grown since here.
            const size_t lines_before = log.lines().size();
            const Environment child = signin::aad_child::sign_in_child_environment(inherited);
            EXPECT_EQ(value(child, name), c.child) << name << " from " << c.inherited.value_or("(unset)");
            const auto lines = log.lines();
            const bool logged =
                lines.size() > lines_before &&
                lines.back() == std::string("AAD MFA: stripped Snap runtime path(s) from inherited ") + name;
            EXPECT_EQ(logged, c.logged) << name << " from " << c.inherited.value_or("(unset)");
        }
    }
}

// With APPDIR set, the module and schema path variables are dropped whatever they hold, while
// XDG_DATA_DIRS stays. LD_PRELOAD goes because its only entry is a Snap path.
TEST(ChildEnvironment, AnAppImagePointsTheChildAtTheHostLibraries) {
    Environment inherited = {{"APPDIR", "/tmp/.mount_Quin42"},
                             {"LD_LIBRARY_PATH", "/tmp/.mount_Quin42/usr/lib"},
                             {"LD_PRELOAD", "/snap/x/libhook.so"},
                             {"GTK_PATH", "/tmp/.mount_Quin42/usr/lib/gtk-3.0"},
                             {"GIO_MODULE_DIR", "/tmp/.mount_Quin42/gio"},
                             {"GIO_EXTRA_MODULES", "x"},
                             {"GDK_PIXBUF_MODULE_FILE", "x"},
                             {"GDK_PIXBUF_MODULEDIR", "x"},
                             {"GSETTINGS_SCHEMA_DIR", "x"},
                             {"GTK_IM_MODULE_FILE", "x"},
                             {"GTK_EXE_PREFIX", "x"},
                             {"GTK_DATA_PREFIX", "x"},
                             {"XDG_DATA_DIRS", "/usr/share"}};
    const Environment child = signin::aad_child::sign_in_child_environment(inherited);
    for (const char *name :
         {"GTK_PATH", "GIO_MODULE_DIR", "GIO_EXTRA_MODULES", "GDK_PIXBUF_MODULE_FILE", "GDK_PIXBUF_MODULEDIR",
          "GSETTINGS_SCHEMA_DIR", "GTK_IM_MODULE_FILE", "GTK_EXE_PREFIX", "GTK_DATA_PREFIX", "LD_PRELOAD"})
        EXPECT_FALSE(value(child, name)) << name;
    EXPECT_EQ(value(child, "XDG_DATA_DIRS"), "/usr/share");

    // The host's directories come first and the inherited AppImage path last, so host libraries
    // win. The "-linux-" directories are added in the order the iterator gives them, and the text
    // comparison needs the child's list in that same order.
    std::string expected = "/usr/lib64:/usr/lib:/lib64:/lib";
    for (const auto &entry : std::filesystem::directory_iterator("/usr/lib"))
        if (entry.is_directory() && !entry.is_symlink() &&
            entry.path().filename().string().find("-linux-") != std::string::npos)
            expected += ":" + entry.path().string();
    expected += ":/run/current-system/sw/lib:/tmp/.mount_Quin42/usr/lib";
    EXPECT_EQ(value(child, "LD_LIBRARY_PATH"), expected);
    // Makes sure the loop found at least one such directory, since otherwise that part of the list
    // would go untested.
    EXPECT_NE(expected.find("-linux-"), std::string::npos);
}

}  // namespace
