/*
 * Checks two pieces of start-up logic: how the argument list selects a mode, and how an error with
 * its chain of contexts is laid out for the terminal.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

using command_line::Mode;

TEST(CommandLine, ModesByArguments) {
    struct Case {
        std::vector<std::string> arguments;
        Mode::Kind kind;
        std::string url;
    };
    // A version flag wins at any position, even the first. Sign-in needs exactly three arguments
    // with --mfa-auth second; other shapes fall back to Normal. Flags are matched with their case,
    // so -v is not -V.
    const Case cases[] = {
        {{"quintaris"}, Mode::Normal, ""},
        {{"quintaris", "--version"}, Mode::Version, ""},
        {{"quintaris", "a", "-V", "b"}, Mode::Version, ""},
        {{"-V"}, Mode::Version, ""},
        {{"quintaris", "--mfa-auth", "--version"}, Mode::Version, ""},
        {{"quintaris", "--mfa-auth", "https://login.example/authorize"},
         Mode::SignInChild,
         "https://login.example/authorize"},
        {{"quintaris", "--mfa-auth"}, Mode::Normal, ""},
        {{"quintaris", "--mfa-auth", "u", "extra"}, Mode::Normal, ""},
        {{"quintaris", "x", "--mfa-auth"}, Mode::Normal, ""},
        {{"quintaris", "-v", "--Version"}, Mode::Normal, ""},
    };
    for (const auto &c : cases) {
        auto mode = command_line::parse(c.arguments);
        EXPECT_EQ(mode.kind, c.kind) << testing::PrintToString(c.arguments);
        EXPECT_EQ(mode.authorize_url, c.url);
    }
}

TEST(CommandLine, FailedStartText) {
    EXPECT_EQ(command_line::failed_start_text(common::Error("no display")), "Error: no display\n");

    auto one = common::Error("disk full").context("Quintaris could not open its local database.");
    EXPECT_EQ(command_line::failed_start_text(one),
              "Error: Quintaris could not open its local database.\n\nCaused by:\n    disk full\n");

    // The context added last becomes the headline and the rest follow from outermost to root. Two
    // causes are numbered from 0, while a single one is not, and a second line of a message is
    // indented to align with its first.
    auto many =
        common::Error("line one\nline two").context("Failed to create app data directory").context("top");
    EXPECT_EQ(command_line::failed_start_text(many),
              "Error: top\n\nCaused by:\n"
              "    0: Failed to create app data directory\n"
              "    1: line one\n"
              "       line two\n");
}
