#pragma once

#include "peers/process.h"

#include <memory>
#include <string>

namespace peers {

// An Xvfb server (1280x800x24, no TCP) on a display number it picks itself; stopped on destruction.
class Xvfb {
public:
    Xvfb();  // throws when Xvfb is missing or does not come up
    const std::string &display() const { return display_; }  // ":N"

private:
    TempDir directory_;
    std::unique_ptr<Process> process_;
    std::string display_;
};

}  // namespace peers
