// How often an idle tab wakes the program, beside the client a user would run instead, one after
// the other in one run: an SSH tab at a remote shell that prints nothing (sshd on loopback) beside
// xterm running the same ssh; an RDP tab on an xrdp session whose screen stands still (xrdp sends
// nothing then) beside xfreerdp3; a VNC tab on an Xvnc whose screen stands still beside TigerVNC's
// vncviewer. The program (build/quintaris) connects its saved entry through its own window, as a
// person would, and its window with no tab open is measured too.
//
// A wake-up is a switch to one of the client's threads (voluntary or not, from
// /proc/PID/task/TID/status), counted over MEASURE once the session has stood still for SETTLE.
//
// Counters (per second):
//   wakeups            every thread of the client process.
//   ui_wakeups         the program's main thread (the window's), or the anchor's main thread.
//   session_wakeups    the program's session threads: "ssh-reader" and "ssh-writer", "rdp-session",
//                      "vnc-worker".
//   ssh_wakeups        the ssh child of the program or of xterm.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/process_counts.h"
#include "peers/sshd.h"
#include "peers/xrdp.h"
#include "peers/xvfb.h"
#include "peers/xvnc.h"

namespace {

using namespace frame_rate;
using namespace std::chrono_literals;

constexpr auto SETTLE_IDLE = 3s;
constexpr auto MEASURE_IDLE = 10s;

const std::vector<std::string> SESSION_THREADS = {"ssh-reader", "ssh-writer", "rdp-session", "vnc-worker"};

std::string thread_name(pid_t pid, const std::string &thread) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/task/" + thread + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Wake-ups so far of a process's threads: all of them, its main thread, its session threads.
struct Wakeups {
    std::uint64_t all = 0, ui = 0, session = 0;
};

Wakeups wakeups_of(pid_t pid) {
    Wakeups total;
    std::error_code error;
    for (const auto &task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string thread = task.path().filename().string();
        const std::uint64_t switches = peers::switches_of_thread(pid_t(std::stol(thread)), pid);
        total.all += switches;
        if (thread == std::to_string(pid)) total.ui += switches;
        const std::string name = thread_name(pid, thread);
        for (const std::string &session : SESSION_THREADS)
            if (name == session) total.session += switches;
    }
    return total;
}

// The first child of a process, or 0.
pid_t child_of(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// Lets the client stand still, then counts its wake-ups (and its ssh child's, when it has one).
void measure_idle(benchmark::State &state, pid_t client, pid_t ssh = 0) {
    for (auto _ : state) {
        std::this_thread::sleep_for(SETTLE_IDLE);
        const Wakeups before = wakeups_of(client);
        const std::uint64_t ssh_before = ssh ? wakeups_of(ssh).all : 0;
        std::this_thread::sleep_for(MEASURE_IDLE);
        const Wakeups after = wakeups_of(client);
        const double seconds = std::chrono::duration<double>(MEASURE_IDLE).count();
        state.counters["wakeups"] = double(after.all - before.all) / seconds;
        state.counters["ui_wakeups"] = double(after.ui - before.ui) / seconds;
        state.counters["session_wakeups"] = double(after.session - before.session) / seconds;
        if (ssh) state.counters["ssh_wakeups"] = double(wakeups_of(ssh).all - ssh_before) / seconds;
    }
}

// Waits up to CONNECT_LIMIT for `text` in the program's log.
bool wait_for_log(const Program &program, const std::string &text) {
    for (const auto give_up = Clock::now() + CONNECT_LIMIT; Clock::now() < give_up;
         std::this_thread::sleep_for(100ms))
        if (program.log().find(text) != std::string::npos) return true;
    return false;
}

// An anchor client on an Xvfb display of its own, with a home of its own.
struct Anchor {
    peers::Xvfb screen{WIDTH, HEIGHT};
    peers::TempDir home;
    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", screen.display()},
                {"HOME", home.path().string()},
                {"XDG_CONFIG_HOME", (home.path() / "config").string()}};
    }
};

void empty_window(benchmark::State &state) {
    try {
        const peers::TempDir home;
        const Program program(home.path());
        measure_idle(state, program.pid());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

// The SSH server and a client home that trusts it, in which the program and xterm both run ssh.
struct SshPeers {
    peers::SshClientHome home;
    std::unique_ptr<peers::Sshd> sshd;
    SshPeers() {
        home.use();
        sshd = std::make_unique<peers::Sshd>(home.authorized_keys());
        home.trust(*sshd);
    }
};

SshPeers &ssh_peers() {
    static SshPeers PEERS;
    return PEERS;
}

void quintaris_ssh(benchmark::State &state) {
    try {
        SshPeers &peers = ssh_peers();
        const peers::TempDir home;
        Program::store(
            home.path(),
            "INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position, protocol, "
            "ip, port, username) VALUES (1, 'Lab shell', 0, 0, 0, -1, 1, 'SSH', '127.0.0.1', '" +
                std::to_string(peers.sshd->port()) +
                "', 'root'); INSERT INTO server_ssh (server_id) VALUES (1);");
        const Program program(home.path());
        program.open_first_entry();
        program.click_connect();
        if (!program.wait_for_colour(TAB_MARK_X, TAB_MARK_Y, CONNECTED_GREEN))
            return state.SkipWithError(("the SSH tab never connected: " + program.log()).c_str());
        program.park_pointer();
        measure_idle(state, program.pid(), child_of(program.pid()));
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void xterm_ssh(benchmark::State &state) {
    if (peers::find_program("xterm").empty()) return state.SkipWithError("xterm not found (package xterm)");
    try {
        SshPeers &peers = ssh_peers();
        const Anchor anchor;
        peers::Process client(
            {"xterm", "-e", "ssh", "-p", std::to_string(peers.sshd->port()), "root@127.0.0.1"},
            {{"DISPLAY", anchor.screen.display()}}, anchor.home.path() / "xterm.log");
        std::this_thread::sleep_for(2s);
        measure_idle(state, client.pid(), child_of(client.pid()));
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void quintaris_rdp_on_xrdp(benchmark::State &state) {
    try {
        const peers::Xrdp server;
        const peers::TempDir home;
        Program::store(home.path(), Program::rdp_entry_sql(server.port(), "TLS", server.user()));
        const Program program(home.path());
        if (!program.connect_first_entry(server.password()))
            return state.SkipWithError(("no certificate prompt: " + program.log()).c_str());
        if (!server.session_display(CONNECT_LIMIT))
            return state.SkipWithError("the xrdp session did not start");
        program.park_pointer();
        measure_idle(state, program.pid());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void xfreerdp3_on_xrdp(benchmark::State &state) {
    if (peers::find_program("xfreerdp3").empty())
        return state.SkipWithError("xfreerdp3 not found (package freerdp3-x11)");
    try {
        const peers::Xrdp server;
        const Anchor anchor;
        const auto client = start_xfreerdp3_on_xrdp(server, anchor.screen.display(), anchor.home.path());
        if (!server.session_display(CONNECT_LIMIT))
            return state.SkipWithError("the xrdp session did not start");
        measure_idle(state, client->pid());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

// An Xvnc whose screen nobody changes, and the program's entry for it (no security).
std::unique_ptr<peers::Xvnc> still_xvnc(std::string &error) {
    auto server = std::make_unique<peers::Xvnc>(peers::XvncOptions{.geometry = "1920x1080"});
    error = server->failure();
    return error.empty() ? std::move(server) : nullptr;
}

void quintaris_vnc(benchmark::State &state) {
    std::string error;
    const auto server = still_xvnc(error);
    if (!server) return state.SkipWithError(("Xvnc: " + error).c_str());
    try {
        const peers::TempDir home;
        Program::store(home.path(), Program::vnc_entry_sql(server->port()));
        const Program program(home.path());
        program.open_first_entry();
        program.click_connect();
        if (!wait_for_log(program, " connected ("))
            return state.SkipWithError(("the VNC tab never connected: " + program.log()).c_str());
        program.park_pointer();
        measure_idle(state, program.pid());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void vncviewer_client(benchmark::State &state) {
    if (peers::find_program("vncviewer").empty())
        return state.SkipWithError("vncviewer not found (package tigervnc-viewer)");
    std::string error;
    const auto server = still_xvnc(error);
    if (!server) return state.SkipWithError(("Xvnc: " + error).c_str());
    try {
        const Anchor anchor;
        peers::Process client(
            {"vncviewer", "-SecurityTypes=None", "-Shared", "127.0.0.1::" + std::to_string(server->port())},
            anchor.environment(), anchor.home.path() / "vncviewer.log");
        if (!wait_for_window(anchor.screen.display(), client, [](const WindowFacts &window) {
                return window.width > 100 && window.height > 100;
            }))
            return state.SkipWithError("vncviewer showed no window");
        measure_idle(state, client.pid());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void once(benchmark::internal::Benchmark *run) {
    run->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

}  // namespace

BENCHMARK(empty_window)->Apply(once);
BENCHMARK(quintaris_ssh)->Apply(once);
BENCHMARK(xterm_ssh)->Apply(once);
BENCHMARK(quintaris_rdp_on_xrdp)->Apply(once);
BENCHMARK(xfreerdp3_on_xrdp)->Apply(once);
BENCHMARK(quintaris_vnc)->Apply(once);
BENCHMARK(vncviewer_client)->Apply(once);
