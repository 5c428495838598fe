#include <QtQml/qqmlextensionplugin.h>
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "application.h"
#include "shell/branding.h"
#include "shell/command_line.h"
#include "signin/mfa.h"

Q_IMPORT_QML_PLUGIN(QuintarisPlugin)

namespace {

// Blocks from this size on are mapped on their own and handed back to the system when freed.
constexpr int OWN_MAPPING_BYTES = 1 << 20;

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const auto mode = command_line::parse(arguments);
    switch (mode.kind) {
        case command_line::Mode::Version:
            std::printf("Quintaris %s\n", command_line::DISPLAY_VERSION);
            return 0;
        case command_line::Mode::SignInChild:
            return signin::mfa::run_sign_in_child(mode.authorize_url, branding::icon_bytes());
        case command_line::Mode::Normal:
            break;
    }
    // Every RDP session allocates and frees buffers of its desktop's size (the drawing buffer, the
    // graphics surfaces, the decoders' planes). glibc raises its mapping threshold to the largest
    // block freed, after which such buffers come from the heap and stay with the process once
    // freed, up to a whole session's worth after a few connects. A fixed threshold keeps them
    // mapped on their own, so that closing a session gives its memory back.
    mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_BYTES);
    return app::run_application(argc, argv);
}
