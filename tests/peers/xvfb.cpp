#include "peers/xvfb.h"

#include <fstream>
#include <stdexcept>
#include <thread>

namespace peers {

Xvfb::Xvfb() {
    if (find_program("Xvfb").empty()) throw std::runtime_error("Xvfb is not installed");
    const auto number_file = directory_.path() / "display";
    process_ = std::make_unique<Process>(
        std::vector<std::string>{"sh", "-c",
                                 "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>'" +
                                     number_file.string() + "'"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(number_file);
        std::string number;
        if (std::getline(file, number) && !file.eof() && !number.empty()) {
            display_ = ":" + number;
            return;
        }
        if (!process_->running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("Xvfb did not start");
}

}  // namespace peers
