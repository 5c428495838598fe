#pragma once

// A session of the engine's own against an xrdp of the test's: a throw-away home, no system
// policy, no add-in directory, the server's throw-away certificate taken for the session.
#include "certificate_prompts.h"
#include "common/log.h"
#include "peers/process.h"
#include "peers/xrdp.h"
#include "rdp/client.h"
#include "rdp/drive/policy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class AgainstXrdp : public ::testing::Test {
protected:
    void SetUp() override {
        peers::use_home(home_.path());
        common::log::init();
        rdp::drive::set_system_policy_file(home_.path() / "no-system-policy.toml");
        rdp::ffi::init_bundled_addins((home_.path() / "addins").string());
        certificate_prompts().reset();
        server_ = std::make_unique<peers::Xrdp>();
    }

    // The server as its user over TLS.
    rdp::client::SessionConfig session_config() const {
        rdp::client::SessionConfig config;
        config.address = "127.0.0.1";
        config.port_text = std::to_string(server_->port());
        config.user_name = server_->user();
        config.password = server_->password();
        config.security_mode = rdp::client::SECURITY_TLS;
        return config;
    }

    const peers::Xrdp &server() const { return *server_; }

private:
    peers::TempDir home_;
    std::unique_ptr<peers::Xrdp> server_;
};
