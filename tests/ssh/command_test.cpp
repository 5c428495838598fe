/*
 * Follows a stored connection entry from its text fields to the argument list for ssh.
 * parse_target trims the text and puts defaults in place of bad numbers, and build_args then
 * either returns the arguments or names the field it refuses. The rules for hosts, users and jump
 * hops are also checked directly, at the edges of what they accept. The last part covers what the
 * child process is started with: the ssh program found through PATH and the cleaned environment.
 * The FindSsh tests change PATH and the working directory, which belong to the whole test process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peers/env_guard.h"
#include "peers/process.h"
#include "ssh/command.h"

namespace ssh::command {
namespace {

using Args = std::vector<std::string>;

// The fields other than the host keep their defaults, so a test that spoils one more field knows
// which error to expect.
SshTarget target_for(const std::string &host) {
    SshTarget target;
    target.host = host;
    return target;
}

TEST(ParseTarget, NumbersFollowOneRuleAndFallBack) {
    struct Case {
        std::string port, keepalive;
        std::uint16_t want_port;
        std::optional<std::uint32_t> want_keepalive;
    };
    // Both numbers accept a leading plus, and "22 " shows that outer space is ignored; a minus, a
    // fraction or an exponent is refused. Port 65536 is one too many for 16 bits and falls back to
    // 22, while port 0 is kept here and refused later by build_args. A keepalive of 0 counts as
    // absent, and so does 4294967296, one more than 32 bits can hold.
    const Case cases[] = {
        {"22 ", "15", 22, 15},           {"+2222", "+30", 2222, 30},
        {"-22", "-1", 22, std::nullopt}, {"abc", "abc", 22, std::nullopt},
        {"", "", 22, std::nullopt},      {"65536", "0", 22, std::nullopt},
        {"0", "7200", 0, 7200},          {"2222.0", "30.0", 22, std::nullopt},
        {"+", "+", 22, std::nullopt},    {"2.2e1", "4294967296", 22, std::nullopt},
    };
    for (const auto &c : cases) {
        const SshTarget target = parse_target("h", c.port, "", "", "", c.keepalive, false);
        EXPECT_EQ(target.port, c.want_port) << c.port;
        EXPECT_EQ(target.keepalive_secs, c.want_keepalive) << c.keepalive;
    }
}

TEST(ParseTarget, TrimsUnicodeSpaceAndLeavesEmptyValuesAbsent) {
    // U+3000 and U+00A0 are spaces outside ASCII, so trimming that knew only ASCII would leave the
    // host with a space in front and a jump host made of one space.
    const SshTarget target =
        parse_target("\u3000 example.org\t", "2222", "  ", " /k/id_ed25519 ", "\u00a0", "", true);
    EXPECT_EQ(target.host, "example.org");
    EXPECT_EQ(target.user, std::nullopt);
    EXPECT_EQ(target.identity_file, std::filesystem::path("/k/id_ed25519"));
    EXPECT_EQ(target.jump_host, std::nullopt);
    EXPECT_TRUE(target.forward_agent);
    // The host has no absent state: a blank one becomes the empty string, which build_args refuses
    // as an invalid host name.
    EXPECT_EQ(parse_target("  ", "", "", "", "", "", false).host, "");
}

TEST(BuildArgs, FullTargetInOrderWithTheHostLastAfterTheSeparator) {
    SshTarget target = target_for("example.org");
    target.port = 2222;
    target.user = "alice";
    target.identity_file = "/home/alice/.ssh/id_ed25519";
    // ssh would read the hops only up to the first white space.
    target.jump_host = "bob@bastion:2200 ,\t10.0.0.1";
    target.keepalive_secs = 7200;
    // The stored keepalive of 7200 seconds comes out as 3600, the value build_args caps it to
    // here, and the space and tab around the comma are gone from the hops. The "--" must stand
    // directly before the host, because ssh reads nothing after it as an option of its own.
    const Args want = {"-p", "2222",
                       "-l", "alice",
                       "-i", "/home/alice/.ssh/id_ed25519",
                       "-J", "bob@bastion:2200,10.0.0.1",
                       "-o", "ServerAliveInterval=3600",
                       "-o", "ServerAliveCountMax=3",
                       "-t", "-A",
                       "--", "example.org"};
    auto args = build_args(target, AgentForwarding::Requested);
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, want);
}

TEST(BuildArgs, AgentForwardingIsAskedForOnlyWhenRequestedAndAllowedAndRefusedWhenForbidden) {
    SshTarget target = target_for("h");
    target.keepalive_secs = 30;
    target.user = "u";
    target.port = 2222;
    // An entry that does not ask for forwarding gets neither -A nor -a, which leaves the choice to
    // the user's ssh config.
    EXPECT_EQ(*build_args(target, agent_forwarding(target, false)),
              (Args{"-p", "2222", "-l", "u", "-o", "ServerAliveInterval=30", "-o", "ServerAliveCountMax=3",
                    "-t", "--", "h"}));
    target.forward_agent = true;
    EXPECT_EQ(agent_forwarding(target, false), AgentForwarding::Requested);
    // Forbidden says -a whether or not the entry asks, so the user's ssh config cannot turn it on.
    for (bool asks : {true, false}) {
        target.forward_agent = asks;
        auto args = *build_args(target, agent_forwarding(target, true));
        EXPECT_NE(std::find(args.begin(), args.end(), "-a"), args.end());
        EXPECT_EQ(std::find(args.begin(), args.end(), "-A"), args.end());
    }
}

TEST(BuildArgs, RefusesEachBadFieldWithItsText) {
    struct Case {
        SshTarget target;
        std::string text;
    };
    // Each case spoils one field of a target that is otherwise accepted, so the error text shows
    // which check refused it.
    std::vector<Case> cases;
    cases.push_back({target_for("-oProxyCommand=x"), "invalid host name"});
    // One character more than the 253 that host_ok still accepts.
    cases.push_back({target_for(std::string(254, 'a')), "invalid host name"});
    cases.push_back({target_for("a b"), "invalid host name"});
    cases.push_back({target_for("h\u00e9st"), "invalid host name"});
    cases.push_back({target_for(""), "invalid host name"});
    auto port0 = target_for("h");
    port0.port = 0;
    cases.push_back({port0, "invalid port"});
    for (const std::string &user : std::vector<std::string>{"a@b", std::string(65, 'u'), "-l", "a b"}) {
        auto bad_user = target_for("h");
        bad_user.user = user;
        cases.push_back({bad_user, "invalid user name"});
    }
    // Control characters are refused in the path: tab, newline, DEL, and U+0085, which takes two
    // bytes in UTF-8 and would be missed by a check of ASCII values alone.
    for (const std::string path : {"/tmp/a\tb", "/tmp/a\nb", "/tmp/\x7f", "/tmp/\xc2\x85"}) {
        auto bad_key = target_for("h");
        bad_key.identity_file = path;
        cases.push_back({bad_key, "invalid identity file path"});
    }
    auto bad_jump = target_for("h");
    bad_jump.jump_host = "a,,b";
    cases.push_back({bad_jump, "invalid jump host"});
    for (const auto &c : cases) {
        auto args = build_args(c.target, AgentForwarding::Unrequested);
        ASSERT_FALSE(args) << c.target.host;
        EXPECT_EQ(text(args.error()), c.text) << c.target.host;
    }
}

// ssh runs every jump hop as a line of the user's shell, after expanding "%" tokens in it: a name
// that is not one plain word there would run as a command from the stored entry.
const char *const SHELL_WORDS[] = {"a$IFS-v", "a$(id)", "a`id`", "a\\b", "a'b", "a\"b", "a b", "a;b", "a|b",
                                   "a&b",     "a<b",    "a>b",   "a(b",  "a)b", "a{b",  "a*b", "a~b", "a#b"};

TEST(HostAndUserRules, HostsAndHopsTakeOnlyPlainWords) {
    // The zone after "%" is allowed for the target host, but the same address is refused as a jump
    // hop, as JumpHosts checks below.
    EXPECT_TRUE(host_ok("fe80::1%eth0"));
    EXPECT_TRUE(host_ok(std::string(253, 'a')));
    EXPECT_TRUE(host_ok("my_host.example-1.org"));
    EXPECT_TRUE(jump_ok("first.last-x_y@h"));
    // A hop's user takes no domain or machine-account characters: the hop's line is the shell's.
    for (const char *user : {"CORP\\bob", "svc$"}) EXPECT_FALSE(jump_ok(std::string(user) + "@h")) << user;
    // Each word is tried as a target host, as a hop's user and as a hop's host, since a hop that
    // checked just one side of the "@" would let the other through.
    for (const char *name : SHELL_WORDS) {
        EXPECT_FALSE(host_ok(name)) << name;
        EXPECT_FALSE(jump_ok(std::string(name) + "@h")) << name;
        EXPECT_FALSE(jump_ok(std::string("u@") + name)) << name;
    }
}

// The target's user is an argument of its own ("-l"): domain logins and machine accounts pass; a
// "$" that a shell running the user's own ProxyCommand ("%r") would expand does not, nor a final
// backslash, which ssh itself refuses.
TEST(HostAndUserRules, TheTargetUserTakesDomainLoginsAndMachineAccounts) {
    for (const std::string &user :
         std::vector<std::string>{"first.last", "first-last", "svc_backup", "u2", "CORP\\bob", "svc$",
                                  "HOST$", "CORP\\svc$", "a$.b", "a$\\b", "a\\b", std::string(64, 'u')})
        EXPECT_TRUE(user_ok(user)) << user;
    // A "$" is refused when the next character would make a shell expand it: a letter, digit or
    // underscore, but also "$" and "-", which are special parameters. At the end of the name, or
    // before "." or a backslash, it stays plain text, so "svc$" and "a$.b" pass above.
    for (const std::string &user :
         std::vector<std::string>{"-l", "a@b", "a%h", "\u00e9lise", "a$b", "a$1", "a$_", "a$$", "a$-x",
                                  "CORP\\", "$HOME", std::string(65, 'u')})
        EXPECT_FALSE(user_ok(user)) << user;
    for (const char *name : SHELL_WORDS) {
        // The word a\b reads as a domain login and is the one entry of the list a target user may
        // have. The string_view makes this a comparison of characters; two plain pointers would
        // compare addresses.
        if (std::string_view(name) != "a\\b") {
            EXPECT_FALSE(user_ok(name)) << name;
        }
    }
}

TEST(JumpHosts, HopsAreParsedAndEachPartChecked) {
    // The port is split off only when digits follow the colon, so "edge:" stays whole as a host
    // without a port. Brackets are removed from an IPv6 address, which is how "[fd00::1]:2222"
    // gives the host fd00::1 and the port 2222.
    const auto hops = parse_jump_hosts(" bob@bastion:2200 , 10.0.0.1,edge:,first.last@[fd00::1]:2222,[::1]");
    ASSERT_TRUE(hops);
    EXPECT_EQ(*hops, (std::vector<Hop>{{"bob", "bastion", 2200},
                                       {std::nullopt, "10.0.0.1", std::nullopt},
                                       {std::nullopt, "edge:", std::nullopt},
                                       {"first.last", "fd00::1", 2222},
                                       {std::nullopt, "::1", std::nullopt}}));
    // An empty hop is an error wherever it stands, so "a,,b", "a," and the empty list are all
    // refused. Brackets must be paired and hold an IPv6 address: "[h.example]:22" fails although
    // the name alone would be a valid host.
    for (const char *bad :
         {"h:0", "h:70000", "@h", "a,,b", "-oProxyCommand=x", "a,", "", "u@-h", "h b", "fe80::1%eth0",
          "[fe80::1%eth0]:22", "a%hb", "[]", "[h.example]:22", "[::1", "::1]"})
        EXPECT_FALSE(jump_ok(bad)) << bad;
    EXPECT_FALSE(jump_ok(std::string(513, 'a')));
}

class FindSsh : public ::testing::Test {
protected:
    std::filesystem::path make_dir(const std::string &name) {
        auto dir = dir_.path() / name;
        std::filesystem::create_directories(dir);
        return dir;
    }
    // The unnamed stream is closed at the end of its statement, so the file is complete before its
    // mode is set. Setting the mode explicitly keeps the umask from deciding which execute bits it
    // has.
    void put_ssh(const std::filesystem::path &dir, std::filesystem::perms perms) {
        std::ofstream(dir / "ssh") << "#!/bin/sh\n";
        std::filesystem::permissions(dir / "ssh", perms);
    }
    peers::TempDir dir_;
    EnvGuard env_;
};

TEST_F(FindSsh, TakesTheFirstExecutableAndSkipsOthers) {
    using std::filesystem::perms;
    const auto plain = make_dir("plain"), exec = make_dir("exec"), later = make_dir("later");
    put_ssh(plain, perms::owner_read | perms::owner_write);
    put_ssh(exec, perms::owner_all | perms::group_exec);
    put_ssh(later, perms::owner_all);
    // A directory named ssh has execute bits too, where they mean search permission, so looking at
    // the mode alone would take it for the program.
    std::filesystem::create_directories(make_dir("dir") / "ssh");
    // The first three entries must be passed over: a missing directory, one where ssh is a
    // directory, and one where it is not executable. The entry after exec would match as well and
    // shows that the search stops at the first hit.
    env_.set("PATH", (dir_.path() / "missing").string() + ":" + (dir_.path() / "dir").string() + ":" +
                         plain.string() + ":" + exec.string() + ":" + later.string());
    EXPECT_EQ(find_ssh(), exec / "ssh");
}

TEST_F(FindSsh, NeverLooksInTheWorkingDirectory) {
    const auto cwd = make_dir("cwd");
    put_ssh(cwd, std::filesystem::perms::owner_all);
    // The working directory is shared by the whole process and has to be restored for later tests.
    // The checks in the loop are EXPECT, not ASSERT, so a failed one does not return before that
    // happens.
    const auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
    // An empty PATH entry traditionally means the working directory, so "", ":" and the middle of
    // "bin::." ask for it just as "." does.
    for (const char *path : {"", ":", ".", "./", "bin::.", "cwd"}) {
        env_.set("PATH", std::string(path));
        EXPECT_EQ(find_ssh(), std::nullopt) << '"' << path << '"';
    }
    std::filesystem::current_path(old_cwd);
    // Unset differs from empty: execvp would fall back to a default list here, whereas find_ssh
    // must report nothing.
    env_.set("PATH", std::nullopt);
    EXPECT_EQ(find_ssh(), std::nullopt);
}

TEST(SanitizeEnv, DropsPoisonAndFiltersTheLibraryPath) {
    const Environment in = {
        {"HOME", "/home/a"},
        {"TERM", "dumb"},
        {"GTK_PATH", "/x"},
        {"APPIMAGE", "/a.AppImage"},
        {"APPDIR", "/tmp/.mount_x"},
        {"LD_PRELOAD", "/evil.so"},
        {"OPENSSL_CONF", "/x"},
        {"LD_LIBRARY_PATH", "/snap/core/lib:/usr/lib/x86_64-linux-gnu::/tmp/.mount_x/usr/lib"},
        {"TERMINFO_DIRS", "/usr/share/terminfo"},
        {"COLORTERM", "no"},
        {"PATH", "/usr/bin"},
    };
    // Of the four library path entries only the system one is left: the snap entry, the empty one,
    // which the loader would read as the working directory, and the one below APPDIR are gone.
    // TERMINFO_DIRS stays although its name begins with TERM, so names are matched whole. TERM and
    // COLORTERM get fixed values whatever came in.
    const Environment want = {
        {"HOME", "/home/a"},
        {"LD_LIBRARY_PATH", "/usr/lib/x86_64-linux-gnu"},
        {"TERMINFO_DIRS", "/usr/share/terminfo"},
        {"PATH", "/usr/bin"},
        {"TERM", "xterm-256color"},
        {"COLORTERM", "truecolor"},
    };
    EXPECT_EQ(sanitize_env(in), want);
}

TEST(SanitizeEnv, RemovesALibraryPathWithNothingLeft) {
    // When no entry is left the variable itself must go, not stay with an empty value. The last
    // value is neither an absolute path nor valid UTF-8, and it is dropped as well.
    for (const char *value : {"/snap/a/lib:/snap/b/lib", "", "\xff/usr/lib"}) {
        const auto out = sanitize_env({{"LD_LIBRARY_PATH", value}});
        EXPECT_EQ(out, (Environment{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}})) << value;
    }
}

}  // namespace
}  // namespace ssh::command
