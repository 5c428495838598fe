// What a user sees in the terminal: one whole RDP tab (connect, session, close) against the shadow
// server, everything the program writes read from its standard output and error.
#include "peers/process.h"
#include "peers/rdp_shadow.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProbeRun {
    int status = -1;
    std::vector<std::string> lines;
};

ProbeRun run_probe(const peers::RdpShadow &shadow, const std::string &level, bool clipboard) {
    const peers::TempDir home;
    std::vector<std::string> argv = {"env", "-u", "QUINTARIS_LOG", "NO_COLOR=1"};
    if (!level.empty()) argv.push_back("QUINTARIS_LOG=" + level);
    argv.insert(argv.end(), {SESSION_LOG_PROBE, std::to_string(shadow.port()), home.path().string(),
                             clipboard ? "clipboard" : "no-clipboard"});
    std::string output;
    ProbeRun run;
    run.status = peers::run(argv, &output);
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty()) run.lines.push_back(line);
    return run;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &line : lines) text += line + "\n";
    return text;
}

// "<UTC time> <level> <logger>: <message>", the logger's own pattern.
const std::regex LOGGED(
    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (trace|debug|info|warning|error|critical) \S+: .*)");

std::vector<std::string> at_level(const std::vector<std::string> &lines, const std::string &level) {
    std::vector<std::string> found;
    for (const auto &line : lines)
        if (line.find("Z " + level + " ") != std::string::npos) found.push_back(line);
    return found;
}

// With the clipboard on (as a new connection has it) and off.
TEST(SessionLog, AConnectASessionAndACloseSayAHandfulOfInfoLinesAndNothingElse) {
    const peers::RdpShadow shadow;
    for (bool clipboard : {true, false}) {
        SCOPED_TRACE(clipboard ? "clipboard on" : "clipboard off");
        const ProbeRun run = run_probe(shadow, "", clipboard);
        ASSERT_EQ(run.status, 0) << joined(run.lines);
        for (const auto &line : run.lines)
            EXPECT_TRUE(std::regex_match(line, LOGGED)) << "written past the logger: " << line;
        EXPECT_TRUE(at_level(run.lines, "warning").empty()) << joined(run.lines);
        EXPECT_TRUE(at_level(run.lines, "error").empty()) << joined(run.lines);
        EXPECT_TRUE(at_level(run.lines, "debug").empty()) << joined(run.lines);
        EXPECT_LE(at_level(run.lines, "info").size(), 6u) << joined(run.lines);
    }
}

TEST(SessionLog, AtTheDebugLevelFreeRdpsOwnDetailShows) {
    const peers::RdpShadow shadow;
    const ProbeRun run = run_probe(shadow, "debug", true);
    ASSERT_EQ(run.status, 0) << joined(run.lines);
    for (const auto &line : run.lines)
        EXPECT_TRUE(std::regex_match(line, LOGGED)) << "written past the logger: " << line;
    const std::string text = joined(run.lines);
    // FreeRDP's certificate banner, which the pin store answered, and the add-in lookup's miss.
    EXPECT_TRUE(
        std::regex_search(text, std::regex(R"(debug com\.freerdp\.crypto: .*CERTIFICATE NAME MISMATCH)")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(debug rdp::ffi: cliprdr: dlopen failed)"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(debug com\.freerdp\.core\.\S+: )"))) << text;
}

}  // namespace
