#pragma once

#include <memory>
#include <string>

#include "peers/process.h"

namespace peers {

// A private X server (Xvfb, 1280x800 and 24 bits a pixel unless given others) on a display number
// it picks itself.
class Xvfb {
public:
    Xvfb();
    Xvfb(int width, int height, int depth = 24);
    const std::string &display() const { return display_; }  // ":N"

private:
    std::unique_ptr<Process> server_;
    std::string display_;
};

// Makes `server` the display of this process's X clients. With no session bus named, D-Bus starts
// a bus of its own for the display, which outlives the test: the address named then reaches none.
void use_as_display(const Xvfb &server);

}  // namespace peers
