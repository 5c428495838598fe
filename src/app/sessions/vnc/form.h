#pragma once

#include <QString>

namespace app::sessions::vnc {

// The VNC inspector's values, as its Save and Connect pass them.
struct FormValues {
    int id = -1;
    QString host, port, username, password, security_mode;
    bool view_only = false;
    bool shared = true;
    QString color_depth;
    bool clipboard = true;
};

}  // namespace app::sessions::vnc
