#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <string>
#include <vector>

#include "application.h"
#include "shell/branding.h"
#include "shell/command_line.h"
#include "signin/mfa.h"

Q_IMPORT_QML_PLUGIN(QuintarisPlugin)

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
    return app::run_application(argc, argv);
}
