#pragma once

#include <memory>
#include <string>
#include <vector>

#include "peers/rdp_shadow.h"
#include "peers/x0vncserver.h"
#include "peers/xvnc.h"

// A served X desktop of one kind: "Xvnc", "x0vncserver" (VNC), or "shadow" (FreeRDP's shadow
// server): its X display and its port.
class ServedDesktop {
public:
    explicit ServedDesktop(const std::string &kind) {
        if (kind == "Xvnc") {
            peers::XvncOptions options;
            options.geometry = "800x600";
            xvnc_ = std::make_unique<peers::Xvnc>(options);
        } else if (kind == "x0vncserver") {
            x0vnc_ = std::make_unique<peers::X0VncServer>();
        } else {
            shadow_ = std::make_unique<peers::RdpShadow>();
        }
    }
    std::string failure() const { return xvnc_ ? xvnc_->failure() : x0vnc_ ? x0vnc_->failure() : ""; }
    std::string display() const {
        return xvnc_ ? xvnc_->display() : x0vnc_ ? x0vnc_->display() : shadow_->display();
    }
    unsigned short port() const { return xvnc_ ? xvnc_->port() : x0vnc_ ? x0vnc_->port() : shadow_->port(); }
    int run_client(const std::vector<std::string> &argv) const {
        return xvnc_    ? xvnc_->run_client(argv)
               : x0vnc_ ? x0vnc_->run_client(argv)
                        : shadow_->run_on_display(argv);
    }
    // The shadow server, for an RDP desktop.
    const peers::RdpShadow *shadow() const { return shadow_.get(); }

private:
    std::unique_ptr<peers::Xvnc> xvnc_;
    std::unique_ptr<peers::X0VncServer> x0vnc_;
    std::unique_ptr<peers::RdpShadow> shadow_;
};
