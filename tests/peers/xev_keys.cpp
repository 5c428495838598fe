/*
 * Runs xev as a child process whose output goes to a log in a temporary directory, and answers
 * questions by searching that log. Each query reads the whole file again and keeps no position, so
 * presses() returns earlier presses too.
 */
#include "peers/xev_keys.h"

#include <fstream>
#include <iterator>
#include <regex>

namespace peers {

XevKeys::XevKeys(const std::string &display)
    : XevKeys(std::vector<std::string>{"env", "DISPLAY=" + display}) {}

XevKeys::XevKeys(std::vector<std::string> as_client) : log_(dir_.path() / "xev.log") {
    // Writing to a file, xev would hold its output in a block buffer; stdbuf -oL passes each line
    // on as it ends. The structure events supply the MapNotify that mapped() looks for.
    as_client.insert(as_client.end(), {"stdbuf", "-oL", "xev", "-geometry", "4000x4000+0+0", "-event",
                                       "keyboard", "-event", "structure"});
    xev_ = std::make_unique<Process>(std::move(as_client), std::map<std::string, std::string>{}, log_);
}

bool XevKeys::mapped() const { return text().find("MapNotify") != std::string::npos; }

std::vector<XevKeys::Press> XevKeys::presses() const {
    // "KeyPress event, ..." is followed two lines later by
    // "state 0x0, keycode 38 (keysym 0x61, a), same_screen YES,".
    static const std::regex PRESS(
        R"(KeyPress event,[^\n]*\n[^\n]*\n\s*state 0x([0-9a-f]+), keycode \d+ \(keysym 0x[0-9a-f]+, ([^)]+)\))");
    std::vector<Press> out;
    const std::string all = text();
    // A state of 0x5 with keysym A becomes {"A", 5}. A press whose state line is not yet written
    // does not match, and appears in a later call.
    for (auto it = std::sregex_iterator(all.begin(), all.end(), PRESS); it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[2].str(), unsigned(std::stoul((*it)[1].str(), nullptr, 16))});
    return out;
}

std::string XevKeys::text() const {
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace peers
