// RDP sound as a user meets it, against xrdp: a tone played in the remote session comes out of
// this computer's audio service, and without an audio service the session still runs and the
// tab says what it goes without.
#include "app/sessions/rdp/audio_notice.h"
#include "app/sessions/rdp/session.h"
#include "peers/env_guard.h"
#include "peers/event_pump.h"
#include "peers/pulse_audio.h"
#include "peers/xrdp.h"
#include "rdp_tab_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <numbers>

namespace app::sessions::rdp {
namespace {

using namespace std::chrono_literals;

constexpr int RATE = 44100;
constexpr double TONE_HZ = 440;

// `seconds` of a sine tone on both channels.
std::vector<int16_t> tone(double seconds) {
    std::vector<int16_t> samples;
    for (int i = 0; i < int(seconds * RATE); ++i) {
        const auto value = int16_t(12000 * std::sin(2 * std::numbers::pi * TONE_HZ * i / RATE));
        samples.insert(samples.end(), {value, value});
    }
    return samples;
}

// How many 100 ms stretches of the recording hold the tone: loud, and crossing zero as often
// as 440 Hz does (88 times in 100 ms).
int stretches_of_tone(const std::vector<int16_t> &interleaved) {
    constexpr size_t FRAMES = RATE / 10;
    int found = 0;
    for (size_t start = 0; (start + FRAMES) * 2 <= interleaved.size(); start += FRAMES) {
        double energy = 0;
        int crossings = 0;
        for (size_t i = start; i < start + FRAMES; ++i) {
            const int16_t left = interleaved[2 * i];
            energy += double(left) * left;
            if (i > start && (interleaved[2 * (i - 1)] < 0) != (left < 0)) ++crossings;
        }
        if (std::sqrt(energy / FRAMES) > 2000 && std::abs(crossings - 88) <= 8) ++found;
    }
    return found;
}

class RdpAudioAgainstXrdp : public RdpTabTest {
protected:
    void SetUp() override {
        RdpTabTest::SetUp();
        wire(window_, nullptr, state_);
    }

    // Opens an RDP tab on the server as the program's Connect does and waits for its first picture.
    void connect(bool audio, bool microphone) {
        window_.set_selected_server_name(QStringLiteral("xrdp"));
        window_.invoke_connect_rdp(7, QStringLiteral("127.0.0.1"), QString::number(server_.port()),
                                   QString::fromStdString(server_.user()),
                                   QString::fromStdString(server_.password()), QStringLiteral("1024x768"),
                                   false, audio, microphone, QStringLiteral("TLS"), QStringLiteral("Good"));
        ASSERT_TRUE(peers::pump_until([&] { return !window_.get_active_rdp_frame().isNull(); }, 30s))
            << window_.get_connection_error().toStdString();
        ASSERT_TRUE(server_.session_display(10s)) << "the xrdp session never started";
    }
    bool tab_open() { return !state_.rows().empty() && window_.get_connection_error().isEmpty(); }

    EnvGuard env_;
    peers::Xrdp server_;
};

TEST_F(RdpAudioAgainstXrdp, AToneInTheSessionComesOutOfThisComputersAudioService) {
    const peers::PulseAudio audio_service;
    env_.set("PULSE_SERVER", audio_service.server());
    connect(true, false);
    const peers::PulseAudio::Recording recording(audio_service);

    // The sound path comes up just after the session: a tone played too early is lost, so it
    // is played again until it is heard.
    bool heard = false;
    for (int attempt = 0; attempt < 4 && !heard; ++attempt) {
        auto played = std::async(std::launch::async, [&] { return server_.play_in_session(tone(2)); });
        peers::pump_until([&] { return played.wait_for(0s) == std::future_status::ready; }, 10s);
        ASSERT_TRUE(played.get()) << "the session has no audio socket";
        heard = peers::pump_until([&] { return stretches_of_tone(recording.samples()) >= 5; }, 2s);
    }
    EXPECT_TRUE(heard) << "the tone never reached the sink";
    EXPECT_TRUE(tab_open());
    EXPECT_EQ(window_.get_rdp_notice(), QString());
}

TEST_F(RdpAudioAgainstXrdp, WithoutAnAudioServiceTheSessionRunsWithoutSoundAndMicrophoneAndSaysSo) {
    env_.set("PULSE_SERVER", "unix:" + (home_.path() / "no-audio-service").string());
    connect(true, true);
    EXPECT_TRUE(window_.get_session_mic_active() == false ||
                peers::pump_until([&] { return !window_.get_session_mic_active(); }, 5s));
    const QString both = audio_notice_text(::rdp::MISSING_PLAYBACK | ::rdp::MISSING_CAPTURE);
    EXPECT_TRUE(peers::pump_until([&] { return window_.get_rdp_notice() == both; }, 5s))
        << window_.get_rdp_notice().toStdString();
    EXPECT_EQ(
        both.toStdString(),
        "No sound or microphone in this session: the audio service of this computer (PulseAudio) did not "
        "answer.");
    // The session goes on, sound played in it included.
    ASSERT_TRUE(server_.play_in_session(tone(1)));
    peers::pump_until([] { return false; }, 2s);
    EXPECT_TRUE(tab_open()) << window_.get_connection_error().toStdString();
}

}  // namespace
}  // namespace app::sessions::rdp
