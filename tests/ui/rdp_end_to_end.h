#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/sessions/rdp/session.h"
#include "app/sessions/rdp/tab_state.h"
#include "app/startup/startup.h"
#include "common/log.h"
#include "db/database.h"
#include "peers/event_pump.h"
#include "peers/process.h"
#include "peers/rdp_shadow.h"
#include "rdp/drive/policy.h"
#include "rdp/ffi.h"
#include "ui_harness.h"

// The pin store opens once per process, in the data directory current at its first question, so
// every test here that connects uses this one home; it lives as long as the process.
inline const peers::TempDir &connecting_home() {
    static peers::TempDir CONNECTING_HOME;
    return CONNECTING_HOME;
}

// The whole UI over the certificate bridge and the RDP input and session controllers, wired as
// start-up wires them, for tests that connect to a real shadow server and answer by clicking.
class RdpEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const auto &home = connecting_home().path();
        peers::use_home(home);
        rdp::drive::set_system_policy_file(home / "no-system-policy.toml");
        rdp::ffi::init_bundled_addins((home / "addins").string());
        common::log::init();
        app::startup::wire_cert_bridge(ui.window);
    }
    // A question still open is declined first, so that no session thread waits for its answer.
    void TearDown() override {
        app::startup::close_cert_bridge();
        state_.stop_and_join();
    }

    // The RDP input and session controllers, after any controller wired before them.
    void wire_sessions(db::Store store) { app::sessions::rdp::wire(ui.window, std::move(store), state_); }

    // Runs the UI until `done` holds or the time is up.
    template <class F>
    bool pump_until(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        return peers::wait_until(std::move(done), limit, [this] { ui.settle(20); });
    }

    QQuickItem *loaded(const char *loader) {
        auto *item = ui.find(loader);
        return item ? item->property("item").value<QQuickItem *>() : nullptr;
    }
    QQuickItem *prompt() { return loaded("overlay_CertificateTrustDialog"); }
    // Gives the program's window the X keyboard focus and waits until the session view `view`
    // takes the keys.
    bool keys_into(QQuickItem *view) {
        if (peers::run({"xdotool", "windowfocus", "--sync", std::to_string(ui.quick()->winId())}) != 0) {
            ADD_FAILURE() << "xdotool could not focus the window";
            return false;
        }
        if (pump_until([&] { return ui.quick()->isActive() && ui.find("fs", view)->hasActiveFocus(); }))
            return true;
        ADD_FAILURE() << "the session view did not get the keyboard";
        return false;
    }
    // The prompt exists, is laid out and has been drawn, so that clicks land on its controls.
    bool prompt_ready() {
        QQuickItem *shown = prompt();
        if (!shown || ui.find("cert_trust_row", shown)->y() <= 0) return false;
        ui.settle(200);
        return true;
    }
    QString prompt_text(const char *name) { return ui.find(name, prompt())->property("text").toString(); }

    // The tab strip's row of the tab, as the window shows it.
    std::optional<ConnectionTab> tab_row(int tab) {
        for (const ConnectionTab &row : ui.window.connection_tabs_rows())
            if (row.id == tab) return row;
        return std::nullopt;
    }
    // The tab is marked connected and its picture is in front.
    bool connected(int tab) {
        const auto row = tab_row(tab);
        return row && row->status == "connected" && !ui.window.get_active_rdp_frame().isNull();
    }
    // Connects to the shadow server as the inspector's Connect does, with sound and the microphone
    // as asked, and returns the new tab, which is in front (none after a failure).
    int open_tab(const peers::RdpShadow &server, bool audio = false, bool microphone = false) {
        return open_tab({"Shadow box", server.port(), server.options().user, server.options().password,
                         "1024x768", "NLA", audio, microphone});
    }
    // What the inspector's Connect hands over for an entry on this computer.
    struct Entry {
        std::string name;
        unsigned short port;
        std::string user, password;
        std::string resolution, security;
        bool audio = false, microphone = false;
    };
    int open_tab(const Entry &entry) {
        ui.window.set_selected_server_name(QString::fromStdString(entry.name));
        ui.window.invoke_connect_rdp(
            7, QStringLiteral("127.0.0.1"), QString::number(entry.port), QString::fromStdString(entry.user),
            QString::fromStdString(entry.password), QString::fromStdString(entry.resolution), false,
            entry.audio, entry.microphone, QString::fromStdString(entry.security), QStringLiteral("Good"));
        const int tab = ui.window.get_active_connection_tab();
        EXPECT_GT(tab, 0) << ui.window.get_connection_error().toStdString();
        return tab;
    }
    // Waits for the certificate question of `tab`, answers it with Connect and waits until the tab
    // is connected; false, with the step that did not come reported, otherwise.
    bool connect_through_prompt(int tab) {
        if (!pump_until([&] { return prompt_ready() || !tab_row(tab); }) || !prompt()) {
            ADD_FAILURE() << "no certificate question: " << ui.window.get_connection_error().toStdString();
            return false;
        }
        ui.click(ui.find("cert_connect", prompt()));
        if (pump_until([&] { return connected(tab) || !tab_row(tab); }) && connected(tab)) return true;
        ADD_FAILURE() << "not connected: " << ui.window.get_connection_error().toStdString();
        return false;
    }
    // Closes the tab and waits for its session thread to release it.
    void close_and_wait(int tab) {
        ui.window.invoke_close_tab(tab);
        EXPECT_EQ(ui.window.get_active_connection_tab(), -1);
        EXPECT_FALSE(tab_row(tab));
        EXPECT_TRUE(pump_until([&] { return !state_.find(app::sessions::rdp::TabId(tab)); }))
            << "the session of tab " << tab << " never ended";
        EXPECT_EQ(ui.window.get_connection_error(), "") << "closing a tab reports nothing";
    }

    UiHarness ui;
    app::sessions::rdp::RdpSessionState state_;
};
