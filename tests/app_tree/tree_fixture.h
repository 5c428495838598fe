#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/tree/tree.h"
#include "db/database.h"
#include "peers/core_application.h"
#include "peers/process.h"
#include "peers/store_writes.h"
#include "window/main_window.h"

// A wired tree controller over a real store file in a private data directory, and a record of
// the inspector loads the controller raises.
class TreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peers::ensure_core_application(); }

    void SetUp() override {
        ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        ::setenv("HOME", dir_.path().c_str(), 1);
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        app::tree::wire(window_, store_);
        window_.on_load_server_details([this](int id) { loads_.push_back("RDP " + std::to_string(id)); });
        window_.on_ssh_load_details([this](int id) { loads_.push_back("SSH " + std::to_string(id)); });
        window_.on_vnc_load_details([this](int id) { loads_.push_back("VNC " + std::to_string(id)); });
    }

    db::Database &db() { return store_->db; }
    void exec(const std::string &sql) { db().connection().exec(sql); }
    void block(const std::string &when) {
        exec("CREATE TRIGGER blocked " + when + " BEGIN SELECT RAISE(ABORT, 'blocked by test'); END");
    }
    // Makes every later listing fail: a position that is no integer cannot be read.
    void break_listing() {
        exec("UPDATE servers SET position = 'x' WHERE id = (SELECT MIN(id) FROM servers)");
    }

    int32_t folder(const std::string &name, int32_t parent = -1, bool expanded = true) {
        int32_t id = db().add_folder(name, parent).value();
        if (expanded) (void)db().set_folder_expanded(id, true);
        return id;
    }
    int32_t server(const std::string &name, int32_t parent = -1, const std::string &protocol = "RDP") {
        return db().add_server_with_protocol(name, parent, protocol).value();
    }
    void refresh() { ASSERT_TRUE(app::tree::refresh_servers_list(window_, db())); }
    // Waits for the store's writer thread to finish what it was given and delivers its results.
    bool finish_writes() { return peers::finish_store_writes(*store_); }

    // The visible rows as "name/depth" words, e.g. "Work/0 db/1".
    std::string rows() const {
        std::string text;
        for (const ServerNode &row : window_.servers_rows()) {
            if (!text.empty()) text += ' ';
            text += row.name.toStdString() + "/" + std::to_string(row.depth);
        }
        return text;
    }
    db::NodeRecord record(int32_t id) {
        auto nodes = db().get_all_nodes();
        if (nodes)
            for (const auto &node : *nodes)
                if (node.id == id) return node;
        ADD_FAILURE() << "no entry " << id;
        return {};
    }
    void select(int id, const QString &name, bool is_folder) {
        window_.set_selected_server_id(id);
        window_.set_selected_server_name(name);
        window_.set_selected_is_folder(is_folder);
    }

    peers::TempDir dir_;
    db::Store store_;
    MainWindow window_;
    std::vector<std::string> loads_;
};
