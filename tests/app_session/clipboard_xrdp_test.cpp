// The RDP clipboard as a user meets it: text copied in a desktop program reaches the remote
// session's clipboard and text copied there reaches the desktop, through the program's window
// and controllers on a real X display, against xrdp.
#include "app/sessions/rdp/session.h"
#include "app/sessions/rdp/tab_state.h"
#include "common/log.h"
#include "peers/event_pump.h"
#include "peers/log_capture.h"
#include "peers/process.h"
#include "peers/x_clipboard.h"
#include "peers/xrdp.h"
#include "peers/xvfb.h"
#include "rdp/clipboard.h"
#include "rdp/ffi.h"
#include "security/tofu.h"
#include "window/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <regex>

namespace app::sessions::rdp {
namespace {

using namespace std::chrono_literals;
namespace clip = peers::x_clipboard;

// How long another program's paste of a large text (10 MB and more) may take: the program passes
// it on at a sanitized build's pace.
const int LARGE_PASTE_SECONDS = int(peers::scaled_for_sanitizers(60s) / 1s);

class RdpClipboardAgainstXrdp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop_ = new peers::Xvfb();
        peers::use_as_display(*desktop_);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "quintaris-clipboard-tests";
        static char *argv[] = {name, nullptr};
        application_ = new QGuiApplication(argc, argv);
        security::tofu::set_prompt_handler(
            [](const security::tofu::CertPrompt &) { return security::tofu::TrustChoice::AcceptForSession; });
    }
    static void TearDownTestSuite() {
        delete application_;
        delete desktop_;
    }
    void SetUp() override {
        peers::use_home(home_.path());
        ::rdp::ffi::init_bundled_addins((home_.path() / "addins").string());
        window_ = std::make_unique<MainWindow>();
        wire(*window_, nullptr, state_);
    }
    void TearDown() override {
        state_.stop_and_join();
        window_.reset();
    }

    template <class F>
    bool pump_until(F done, std::chrono::milliseconds limit) {
        return peers::pump_until(std::move(done), limit);
    }
    void pump_for(std::chrono::milliseconds span) {
        pump_until([] { return false; }, span);
    }

    // The desktop's clipboard text as another desktop program reads it. The program may own the
    // selection, so events are pumped while xclip asks for it.
    std::optional<std::string> desktop_paste() {
        auto pasted = std::async(std::launch::async, [] { return clip::paste(clip::on_display(desktop())); });
        pump_until([&] { return pasted.wait_for(0s) == std::future_status::ready; }, 10s);
        return pasted.get();
    }

    // Opens an RDP tab on the server as the program's Connect does and waits for its first picture.
    void connect(bool clipboard) {
        window_->set_selected_server_name(QStringLiteral("xrdp"));
        window_->invoke_connect_rdp(7, QStringLiteral("127.0.0.1"), QString::number(server_.port()),
                                    QString::fromStdString(server_.user()),
                                    QString::fromStdString(server_.password()), QStringLiteral("1024x768"),
                                    clipboard, false, false, QStringLiteral("TLS"), QStringLiteral("Good"));
        ASSERT_TRUE(pump_until([&] { return !window_->get_active_rdp_frame().isNull(); }, 30s))
            << window_->get_connection_error().toStdString();
        ASSERT_TRUE(server_.session_display(10s)) << "the xrdp session never started";
    }

    // Whether a program of the session pastes `text` within `limit`; what it pasted last, in `pasted`.
    bool session_pastes(const std::string &text, std::chrono::milliseconds limit,
                        std::optional<std::string> &pasted) {
        return pump_until(
            [&] {
                pasted = clip::paste(server_.in_session());
                return pasted == text;
            },
            limit);
    }

    static std::string desktop() { return desktop_->display(); }

    static inline peers::Xvfb *desktop_ = nullptr;
    static inline QGuiApplication *application_ = nullptr;
    peers::TempDir home_;
    peers::Xrdp server_;
    std::unique_ptr<MainWindow> window_;
    RdpSessionState state_;
};

TEST_F(RdpClipboardAgainstXrdp, TextCopiedOnEitherSideReachesTheOther) {
    connect(true);

    // The channel is up once the server's clipboard holds the program's first announcement.
    ASSERT_TRUE(pump_until([&] { return clip::held(server_.in_session()); }, 20s))
        << "the program never offered its clipboard to the server";

    // Copied on the server, once: the program puts it on the desktop clipboard, where other
    // programs paste it.
    const std::string from_server = "Grüße from the server ✓\r\nsecond line";
    ASSERT_TRUE(clip::copy(server_.in_session(), from_server));
    ASSERT_TRUE(
        pump_until([&] { return QGuiApplication::clipboard()->text().toStdString() == from_server; }, 60s))
        << "desktop clipboard: " << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(desktop_paste(), from_server);

    // Copied in another desktop program: the server's programs paste it.
    const std::string from_desktop = "copied on the desktop: naïve café\nend";
    ASSERT_TRUE(clip::copy(clip::on_display(desktop()), from_desktop));
    std::optional<std::string> on_server;
    EXPECT_TRUE(session_pastes(from_desktop, 60s, on_server))
        << "server clipboard: " << on_server.value_or("(none)");

    // Copied in the program itself (as its terminal's Copy does).
    const std::string from_program = "copied inside Quintaris";
    QGuiApplication::clipboard()->setText(QString::fromStdString(from_program));
    EXPECT_TRUE(session_pastes(from_program, 60s, on_server))
        << "server clipboard: " << on_server.value_or("(none)");
}

TEST_F(RdpClipboardAgainstXrdp, TheClipboardSwitchOffKeepsBothSidesApart) {
    connect(false);
    const std::string local = "stays on the desktop";
    QGuiApplication::clipboard()->setText(QString::fromStdString(local));
    ASSERT_TRUE(clip::copy(server_.in_session(), "stays on the server"));
    pump_for(3s);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), local);
    EXPECT_EQ(clip::paste(server_.in_session()), "stays on the server");
}

// A program that stalls right after the copy, longer than an owner whose window is not found is
// waited for, hands its text over once it goes on: the session pastes it then, with no new copy.
TEST_F(RdpClipboardAgainstXrdp, ATextWhoseOwnerPausesReachesTheSessionOnceItGoesOn) {
    connect(true);
    ASSERT_TRUE(pump_until([&] { return clip::held(server_.in_session()); }, 20s));
    const std::string text = "handed over after a pause";
    const clip::LateOwner owner(desktop(), text, 7s);
    ASSERT_TRUE(owner.holding());
    ASSERT_TRUE(pump_until([&] { return owner.texts_answered() > 0; }, 30s))
        << "the text was never asked for";
    std::optional<std::string> on_server;
    EXPECT_TRUE(session_pastes(text, 30s, on_server)) << "server clipboard: " << on_server.value_or("(none)");
}

// The session's programs paste again and again while the text copied on the desktop is still being
// handed over by the program it was copied in (one that stalls): each of the server's requests
// waits for it on FreeRDP's channel thread, whose end the session's end waits for. Closing the tab
// meanwhile ends the session at once, not when the request has waited out its time, and its record
// goes with it.
TEST_F(RdpClipboardAgainstXrdp, ATabClosedWhileTheServerWaitsForACopiedTextEndsAtOnce) {
    connect(true);
    ASSERT_TRUE(pump_until([&] { return clip::held(server_.in_session()); }, 20s));

    const peers::LogCapture log;
    const auto logger = common::log::get("rdp::clipboard");
    const auto kept = logger->level();
    logger->set_level(spdlog::level::debug);
    const clip::LateOwner stalled(desktop(), "never handed over", clip::LateOwner::NEVER);
    ASSERT_TRUE(stalled.holding());
    ASSERT_TRUE(pump_until([&] { return stalled.texts_asked() > 0; }, 20s)) << "the text was never asked for";
    std::vector<std::string> pastes = server_.in_session();
    pastes.insert(pastes.end(), {"timeout", "120", "sh", "-c",
                                 "while :; do xclip -selection clipboard -o >/dev/null 2>&1; done"});
    const peers::Process asking(pastes);
    const auto asked = [&] {
        const std::vector<std::string> lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.find("cliprdr: ServerFormatDataRequest") != std::string::npos;
        });
    };
    ASSERT_TRUE(pump_until([&] { return asked() > 0; }, 30s)) << "the server never asked for the text";
    // The request waits for the desktop's text.
    pump_for(1s);

    const int tab = window_->get_active_connection_tab();
    const std::weak_ptr<::rdp::SessionRecord> session = state_.find(TabId(tab))->session;
    const auto closed = std::chrono::steady_clock::now();
    window_->invoke_close_tab(tab);
    EXPECT_TRUE(pump_until([&] { return session.expired(); }, 60s))
        << "the session or its record outlived it";
    const auto ending = std::chrono::steady_clock::now() - closed;
    EXPECT_LT(ending, ::rdp::clipboard::DESKTOP_READ_WAIT / 2)
        << "the session ended only after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(ending).count() << " ms";
    logger->set_level(kept);
}

// The longest the UI thread went without running its event loop while it was watched.
class UiStallWatch {
public:
    UiStallWatch() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, since_.restart()); });
        since_.start();
        timer_.start();
    }
    std::chrono::milliseconds longest() const { return std::chrono::milliseconds(longest_); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// The bytes the server on loopback `port` has taken so far over its connections from here.
size_t taken_by_server(unsigned short port) {
    std::string report;
    peers::run({"ss", "-tinH", "state", "established", "dst", "127.0.0.1:" + std::to_string(port)}, &report);
    static const std::regex ACKED(R"(bytes_acked:(\d+))");
    size_t taken = 0;
    for (std::sregex_iterator it(report.begin(), report.end(), ACKED), end; it != end; ++it)
        taken += std::stoull((*it)[1]);
    return taken;
}

size_t resident_mib() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE)) >> 20;
}

// A text of `bytes` bytes, lines of ASCII and other letters, that ends in `mark`.
std::string large_text(size_t bytes, const std::string &mark) {
    const std::string line = "line of a large clipboard text: Grüße, naïve café ✓ 0123456789\n";
    std::string text;
    text.reserve(bytes);
    while (text.size() + line.size() + mark.size() <= bytes) text += line;
    text += mark;
    text.append(bytes - text.size(), 'x');
    return text;
}

// A text file of `bytes` bytes that the session's user may read too; the hash of its text.
size_t write_text_file(const std::filesystem::path &path, size_t bytes, const std::string &mark) {
    const std::string text = large_text(bytes, mark);
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), 0644);
    return std::hash<std::string>()(text);
}

// Every text field asks the owner of a new clipboard what it holds as it hears of the change; one
// made after start-up hears of it after the session's clipboard. xclip serves one requestor at a
// time: were the session's reader already fetching the text, the field's question would wait
// (Qt gives up after 5 s, and the field then finds no text to paste).
TEST_F(RdpClipboardAgainstXrdp, TextFieldsAreAnsweredBeforeTheSessionFetchesACopiedText) {
    connect(true);
    ASSERT_TRUE(pump_until([&] { return clip::held(server_.in_session()); }, 20s));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextInput {}", QUrl());
    std::unique_ptr<QObject> field(component.create());
    ASSERT_TRUE(field) << component.errorString().toStdString();
    const peers::TempDir files;
    ::chmod(files.path().c_str(), 0755);
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto file = files.path() / ("text-" + std::to_string(attempt));
        const size_t hash = write_text_file(file, 10 << 20, file.filename().string());
        auto copied = std::async(std::launch::async,
                                 [&] { return clip::copy_file(clip::on_display(desktop()), file); });
        ASSERT_TRUE(pump_until([&] { return copied.wait_for(0s) == std::future_status::ready; }, 30s));
        ASSERT_TRUE(copied.get());
        // The session gets the text: the reader has fetched it, after the field's question.
        EXPECT_TRUE(pump_until(
            [&] {
                auto pasted = std::async(std::launch::async, [&] {
                    return clip::paste(server_.in_session(), LARGE_PASTE_SECONDS);
                });
                pump_until([&] { return pasted.wait_for(0s) == std::future_status::ready; }, 90s);
                const auto text = pasted.get();
                return text && std::hash<std::string>()(*text) == hash;
            },
            60s));
        EXPECT_TRUE(field->property("canPaste").toBool()) << "the field's question went unanswered";
    }
}

// A text larger than is sent is given up part way: the owner is sent for the rest, which is thrown
// away, and the note, which says what is known of its size, comes once the owner is free again:
// xclip, which serves one program at a time, then gives the next one that asks the whole text.
TEST_F(RdpClipboardAgainstXrdp, ATextTooLargeToSendIsEndedSoThatItsOwnerServesOthers) {
    connect(true);
    ASSERT_TRUE(pump_until([&] { return clip::held(server_.in_session()); }, 20s));
    const peers::TempDir files;
    const auto file = files.path() / "huge";
    const size_t hash = write_text_file(file, 286u << 20, "huge");
    auto copied =
        std::async(std::launch::async, [&] { return clip::copy_file(clip::on_display(desktop()), file); });
    ASSERT_TRUE(pump_until([&] { return copied.wait_for(0s) == std::future_status::ready; }, 60s));
    ASSERT_TRUE(copied.get());
    EXPECT_TRUE(pump_until(
        [&] {
            return window_->get_rdp_notice() ==
                   "The copied text (more than 256 MB) was not sent to the remote session: at most 256 MB is "
                   "sent.";
        },
        120s))
        << window_->get_rdp_notice().toStdString();
    auto pasted = std::async(std::launch::async,
                             [&] { return clip::paste(clip::on_display(desktop()), LARGE_PASTE_SECONDS); });
    pump_until([&] { return pasted.wait_for(0s) == std::future_status::ready; }, 1s * LARGE_PASTE_SECONDS);
    const std::optional<std::string> text = pasted.get();
    EXPECT_TRUE(text && text->size() == (286u << 20) && std::hash<std::string>()(*text) == hash)
        << "another program got " << (text ? text->size() : 0) << " bytes";
}

// Signing out of the remote desktop ends the session as the server says, also while the session
// is being sent a large text copied on the desktop.
TEST_F(RdpClipboardAgainstXrdp, ASignOutSaysSoAlsoWhileALargeTextIsSent) {
    const peers::TempDir files;
    ::chmod(files.path().c_str(), 0755);
    const auto file = files.path() / "large";
    write_text_file(file, 100u << 20, "large");
    const auto logger = common::log::get("rdp::clipboard");
    const auto kept = logger->level();
    logger->set_level(spdlog::level::debug);
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "while a large text is sent" : "without a transfer");
        connect(true);
        ASSERT_TRUE(pump_until([&] { return clip::held(server_.in_session()); }, 20s));
        const int tab = window_->get_active_connection_tab();
        std::optional<peers::Process> pasting;
        if (sending) {
            const peers::LogCapture log;
            ASSERT_TRUE(clip::copy_file(clip::on_display(desktop()), file));
            std::vector<std::string> paste = server_.in_session();
            // Pasted again and again: a paste that comes while the program still reads the text
            // gets nothing.
            paste.insert(paste.end(),
                         {"sh", "-c", "while ! xclip -selection clipboard -o >/dev/null 2>&1; do :; done"});
            pasting.emplace(paste);
            ASSERT_TRUE(
                pump_until([&] { return log.contains("cliprdr: sending " + std::to_string(100u << 20)); },
                           peers::scaled_for_sanitizers(60s)))
                << "the session never asked for the text";
            const size_t before = taken_by_server(server_.port());
            ASSERT_TRUE(
                pump_until([&] { return taken_by_server(server_.port()) > before + (20u << 20); }, 60s))
                << "the text never went out";
        }
        server_.sign_out();
        EXPECT_TRUE(pump_until([&] { return !window_->get_connection_error().isEmpty(); }, 60s));
        EXPECT_EQ(window_->get_connection_error_title().toStdString() + ": " +
                      window_->get_connection_error().toStdString(),
                  "Session ended: You were signed out of the remote session.");
        EXPECT_NE(window_->get_active_connection_tab(), tab);
        window_->set_connection_error(QString());
    }
    logger->set_level(kept);
}

// The behaviour itself needs the time: 10 MB and 100 MB texts pass each way through xrdp.
TEST_F(RdpClipboardAgainstXrdp, LargeTextsPassBothWaysWithoutHoldingUpTheWindowAndNeverAnOlderOne) {
    connect(true);
    ASSERT_TRUE(pump_until([&] { return clip::held(server_.in_session()); }, 20s));
    // Runs `work` on another thread while the window's events run; its result.
    auto in_background = [&](auto work) {
        auto result = std::async(std::launch::async, work);
        pump_until([&] { return result.wait_for(0s) == std::future_status::ready; }, 120s);
        return result.get();
    };
    // The texts, in files the session's user may read too; the test keeps only their hashes, so
    // that the memory measured is the program's.
    const peers::TempDir files;
    ::chmod(files.path().c_str(), 0755);
    struct Sample {
        std::string file;
        size_t size;
        size_t hash;
    };
    auto sample = [&](const std::string &name, size_t bytes) {
        const std::string text = large_text(bytes, name);
        const auto path = files.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), 0644);
        return Sample{path.string(), text.size(), std::hash<std::string>()(text)};
    };
    auto same = [](const std::optional<std::string> &got, const Sample &expected) {
        return got && got->size() == expected.size && std::hash<std::string>()(*got) == expected.hash;
    };
    const Sample from_desktop[] = {sample("desktop-10", 10 << 20), sample("desktop-100", 100 << 20)};
    // xrdp 0.9.24's channel server never sends a session text of 1 MiB or more (it leaves the data
    // request unanswered); 256 KiB it does.
    const Sample from_session = sample("session", 256 << 10);
    const std::string small = "sixteen bytes ok";
    const size_t resident_before = resident_mib();
    UiStallWatch stalls;

    // From the desktop: a small text, pasted; then a large one, pasted at once: the session gets
    // the large one, never the small one it had before.
    ASSERT_TRUE(in_background([&] { return clip::copy(clip::on_display(desktop()), small); }));
    ASSERT_TRUE(pump_until(
        [&] { return in_background([&] { return clip::paste(server_.in_session()); }) == small; }, 60s));
    for (const Sample &text : from_desktop) {
        SCOPED_TRACE(text.file);
        ASSERT_TRUE(in_background([&] { return clip::copy_file(clip::on_display(desktop()), text.file); }));
        const auto pasted =
            in_background([&] { return clip::paste(server_.in_session(), LARGE_PASTE_SECONDS); });
        EXPECT_TRUE(same(pasted, text)) << "the session got another text: "
                                        << (pasted ? std::to_string(pasted->size()) + " bytes" : "none");
    }

    // From the session: the desktop's programs paste it.
    ASSERT_TRUE(in_background([&] { return clip::copy_file(server_.in_session(), from_session.file); }));
    EXPECT_TRUE(pump_until(
        [&] {
            return QGuiApplication::clipboard()->ownsClipboard() &&
                   same(in_background([&] { return clip::paste(clip::on_display(desktop())); }),
                        from_session);
        },
        30s));
    const auto longest_stall = stalls.longest();
    const size_t resident_peak = resident_mib();

    // A small text replaces the large ones: their memory goes back.
    ASSERT_TRUE(in_background([&] { return clip::copy(clip::on_display(desktop()), small); }));
    ASSERT_TRUE(pump_until(
        [&] { return in_background([&] { return clip::paste(server_.in_session()); }) == small; }, 60s));
    pump_for(1s);
    const size_t resident_after = resident_mib();
    std::printf(
        "clipboard: longest UI stall %lld ms; resident MiB before %zu, after the transfers %zu, after a "
        "small text %zu\n",
        (long long)longest_stall.count(), resident_before, resident_peak, resident_after);
    EXPECT_LT(longest_stall, peers::scaled_for_sanitizers(1000ms))
        << "the window stopped answering while a large text passed";
    EXPECT_LT(resident_after, resident_before + 100) << "the large texts' memory was kept";
}

}  // namespace
}  // namespace app::sessions::rdp
