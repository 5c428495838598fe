// Decode throughput of the RFB client per encoding, on streams recorded from Xvnc into files and
// replayed: from memory, and through a loopback socket beside libvncclient on the same bytes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <rfb/rfbclient.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "peers/process.h"
#include "peers/xvnc.h"
#include "vnc/messages.h"
#include "vnc/session_setup.h"

namespace {

using namespace std::chrono_literals;

// The recorded screen, the ServerInit that Feeder sends and the framebuffer of quintaris_memory
// share this size, so the recorded rectangles fit wherever they are replayed.
constexpr uint16_t WIDTH = 1024, HEIGHT = 768;
constexpr int FRAMES = 4;

// The bytes carry no end mark, so a replay stops after `messages` messages. That count can exceed
// FRAMES, because messages other than framebuffer updates are recorded and counted too.
struct Recording {
    std::vector<uint8_t> bytes;  // server messages after ServerInit
    size_t messages = 0;
};

// Keeps a copy of every byte read through it.
class TeeTransport final : public vnc::VncTransport {
public:
    // Both references are kept, so the inner transport and the log must outlive the tee.
    TeeTransport(vnc::VncTransport &inner, std::vector<uint8_t> &log) : inner_(inner), log_(log) {}
    vnc::VncResult<void> read_exact(std::span<uint8_t> out) override {
        auto r = inner_.read_exact(out);
        // A failed read adds nothing to the log, so the log holds just the bytes the decoder was
        // given.
        if (r) log_.insert(log_.end(), out.begin(), out.end());
        return r;
    }
    vnc::VncResult<void> write_all(std::span<const uint8_t> data) override { return inner_.write_all(data); }
    vnc::VncResult<void> flush() override { return inner_.flush(); }
    vnc::VncResult<std::optional<uint8_t>> poll_byte(std::chrono::milliseconds wait) override {
        auto r = inner_.poll_byte(wait);
        // The outer result is an error and the inner optional an elapsed wait; a byte is logged
        // when neither applies. record_one takes each message's type byte through here, and a
        // replay could not tell the messages apart without it.
        if (r && *r) log_.push_back(**r);
        return r;
    }
    vnc::VncResult<bool> wait_readable(std::optional<std::chrono::milliseconds> wait, int wake) override {
        return inner_.wait_readable(wait, wake);
    }
    void set_io_timeout(std::chrono::milliseconds t) override { inner_.set_io_timeout(t); }

private:
    vnc::VncTransport &inner_;
    std::vector<uint8_t> &log_;
};

// Builds the client's SetEncodings message: type 2, a padding byte, a two-byte count and each
// encoding as four big-endian bytes. The count's high byte is fixed at 0, so a list may hold at
// most 255 entries. For zrle this gives 2 0 0 3, then 00 00 00 10, FF FF FF 11 (-239) and FF FF FF
// 20 (-224).
std::vector<uint8_t> set_encodings(const std::vector<int32_t> &encodings) {
    std::vector<uint8_t> out = {2, 0, 0, uint8_t(encodings.size())};
    for (const int32_t e : encodings)
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(uint32_t(e) >> shift));
    return out;
}

// The keys serve as recording file names and as benchmark name suffixes. The two tight sets differ
// in -25 alone. The map is a local static because REGISTERED reads it during static
// initialisation, when a namespace-scope map in another file might not be built yet.
const std::map<std::string, std::vector<int32_t>> &encoding_sets() {
    static const std::map<std::string, std::vector<int32_t>> SETS = {
        {"tight_jpeg", {7, -239, -224, -25, -250}},
        {"tight_lossless", {7, -239, -224, -250}},
        {"zrle", {16, -239, -224}},
        {"raw", {0, -239, -224}},
    };
    return SETS;
}

// Returns an empty string on success, else the reason for the failure. `messages` is added to and
// not reset, so the caller passes it in as zero.
std::string record_one(const peers::Xvnc &server, const std::vector<int32_t> &encodings,
                       const std::filesystem::path &file, size_t &messages) {
    vnc::VncConfig config;
    config.host = "127.0.0.1";
    config.port = server.port();
    config.standard = true;
    auto tcp = vnc::connect_tcp(config.host, config.port);
    if (!tcp) return tcp.error().display();
    std::string password;
    auto session = vnc::run_handshake(std::move(*tcp), config, password, {});
    if (!session) return session.error().display();
    vnc::VncTransport &io = *session->transport;
    if (!io.write(set_encodings(encodings))) return "write failed";
    std::vector<uint8_t> log;
    // The tee starts after the handshake, so the log begins with the first message after
    // ServerInit, which is where Feeder and the memory replay take over.
    TeeTransport tee(io, log);
    // One pair of decoders serves all frames, because RFB's zlib streams run on from one rectangle
    // to the next. A replay must likewise start with fresh decoders at the first message.
    vnc::ZrleDecoder zrle;
    vnc::TightDecoder tight;
    vnc::Framebuffer &fb = session->init.framebuffer;
    for (int frame = 0; frame < FRAMES; ++frame) {
        // A non-incremental request for the whole screen makes the server send all of it even
        // where nothing changed, so each frame carries a full picture.
        if (!io.write(vnc::encode_fb_update_request(false, 0, 0, fb.width(), fb.height())))
            return "write failed";
        // Other messages may arrive before the update. They are decoded and counted as well, since
        // their bytes are already in the log and a replay has to step over them.
        for (bool updated = false; !updated;) {
            auto type = tee.poll_byte(5000ms);
            if (!type || !*type) return "no update from Xvnc";
            auto message = vnc::read_server_message_of_type(**type, tee, fb, zrle, tight, vnc::Depth::True32);
            if (!message) return message.error().display();
            updated = std::holds_alternative<vnc::FramebufferUpdate>(*message);
            ++messages;
        }
    }
    // The temporary stream closes at the end of this statement, so the file is complete when
    // recordings() opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(log.data()), std::streamsize(log.size()));
    return {};
}

// Records every encoding set once per run from an Xvnc showing a photo-like background and two
// X clients, then reads the recordings back from their files.
struct Recordings {
    std::map<std::string, Recording> by_name;
    // Set by the first failure, after which `by_name` may lack sets; check it before looking up a
    // name.
    std::string error;
};

// The recording runs on the first call, made by the first benchmark to run and before its timed
// loop. Later benchmarks share the result. The X clients are declared after the server, so they
// are destroyed before it.
const Recordings &recordings() {
    static const Recordings RECORDINGS = [] {
        Recordings out;
        peers::TempDir dir;
        peers::XvncOptions options;
        options.geometry = std::to_string(WIDTH) + "x" + std::to_string(HEIGHT);
        peers::Xvnc server(options);
        if (!server.failure().empty()) {
            out.error = server.failure();
            return out;
        }
        const auto background = (dir.path() / "plasma.png").string();
        peers::run({"convert", "-size", options.geometry, "plasma:fractal", background});
        server.run_client({"display", "-window", "root", background});
        const std::map<std::string, std::string> env = {{"DISPLAY", server.display()}};
        peers::Process clock({"xclock", "-geometry", "300x300+80+80", "-update", "1"}, env);
        peers::Process logo({"xlogo", "-geometry", "260x260+600+380"}, env);
        // Gives the two clients time to appear and paint before the first set is recorded.
        std::this_thread::sleep_for(800ms);
        for (const auto &[name, encodings] : encoding_sets()) {
            const auto file = dir.path() / (name + ".rfb");
            Recording recording;
            const std::string failure = record_one(server, encodings, file, recording.messages);
            if (!failure.empty()) {
                std::ifstream log(server.dir() / "xvnc-0.log");
                out.error =
                    name + ": " + failure + " " + std::string(std::istreambuf_iterator<char>(log), {});
                return out;
            }
            std::ifstream in(file, std::ios::binary);
            recording.bytes.assign(std::istreambuf_iterator<char>(in), {});
            out.by_name[name] = std::move(recording);
        }
        return out;
    }();
    return RECORDINGS;
}

// On null the benchmark is already marked as skipped and the caller just returns. Otherwise the
// pointer leads into a static and stays valid until the program ends, which Feeder's thread relies
// on.
const Recording *recording_or_skip(benchmark::State &state, const std::string &name) {
    const Recordings &all = recordings();
    if (!all.error.empty()) {
        state.SkipWithError(all.error.c_str());
        return nullptr;
    }
    return &all.by_name.at(name);
}

// Call it after the timed loop, when the iteration count is final. Bytes are counted as encoded on
// the wire, pixels as decoded: 4 * 1024 * 768 = 3,145,728 per iteration.
void report(benchmark::State &state, const Recording &recording) {
    state.SetBytesProcessed(int64_t(state.iterations() * recording.bytes.size()));
    state.counters["pixels"] =
        benchmark::Counter(double(state.iterations()) * FRAMES * WIDTH * HEIGHT, benchmark::Counter::kIsRate);
}

// A one-shot server on loopback: the None handshake, a ServerInit, then the recorded bytes.
class Feeder {
public:
    // The socket is listening before the thread starts, so a client may connect as soon as the
    // constructor returns. The thread keeps a reference to the recording, which must outlive the
    // Feeder.
    explicit Feeder(const Recording &recording) {
        const auto listener = peers::listen_on_loopback(1);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this, &recording] { serve(recording); });
    }
    // The join waits for serve(), which ends once a client has connected and hung up. The client's
    // connection must therefore be closed before the Feeder is destroyed.
    ~Feeder() {
        thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    void serve(const Recording &recording) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        const auto send_all = [fd](const void *data, size_t size) {
            for (size_t done = 0; done < size;) {
                // MSG_NOSIGNAL turns a client that hung up into a failed send instead of a SIGPIPE
                // that would end the benchmark.
                const ssize_t n =
                    ::send(fd, static_cast<const char *>(data) + done, size - done, MSG_NOSIGNAL);
                if (n <= 0) return;
                done += size_t(n);
            }
        };
        // Reads a reply of known length and drops it, which keeps the handshake in step without
        // checking what the client answered.
        const auto receive = [fd](size_t size) {
            std::vector<char> buffer(size);
            for (size_t done = 0; done < size;) {
                const ssize_t n = ::recv(fd, buffer.data() + done, size - done, 0);
                if (n <= 0) return;
                done += size_t(n);
            }
        };
        send_all("RFB 003.008\n", 12);
        receive(12);
        send_all("\x01\x01", 2);
        receive(1);
        send_all("\0\0\0\0", 4);
        receive(1);
        // Big-endian size (1024 is 4, 0 and 768 is 3, 0), then the 16-byte pixel format: 32 bits
        // per pixel, depth 24, little-endian true colour, maxima of 255, shifts 0, 8 and 16, three
        // padding bytes. The name's length, 5, and the name follow.
        const uint8_t init[] = {WIDTH >> 8,  WIDTH & 0xFF,
                                HEIGHT >> 8, HEIGHT & 0xFF,
                                32,          24,
                                0,           1,
                                0,           255,
                                0,           255,
                                0,           255,
                                0,           8,
                                16,          0,
                                0,           0,
                                0,           0,
                                0,           5,
                                'b',         'e',
                                'n',         'c',
                                'h'};
        send_all(init, sizeof init);
        send_all(recording.bytes.data(), recording.bytes.size());
        char sink[4096];
        // Reads on until the client hangs up. Closing with unread client messages could reset the
        // connection and lose recorded bytes still on their way.
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        ::close(fd);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

void quintaris_memory(benchmark::State &state, const std::string &name) {
    const Recording *recording = recording_or_skip(state, name);
    if (!recording) return;
    vnc::MemoryStream in(recording->bytes);
    for (auto _ : state) {
        in.rewind();
        // Framebuffer and decoders are made anew for each pass, since the recording starts at the
        // beginning of its zlib streams. Their construction is part of the measured time.
        auto fb = vnc::Framebuffer::create(WIDTH, HEIGHT);
        vnc::ZrleDecoder zrle;
        vnc::TightDecoder tight;
        for (size_t i = 0; i < recording->messages; ++i) {
            auto type = in.read_u8();
            auto message = vnc::read_server_message_of_type(*type, in, *fb, zrle, tight, vnc::Depth::True32);
            if (!message) return state.SkipWithError(message.error().display().c_str());
        }
        benchmark::DoNotOptimize(fb->pixels().data());
    }
    report(state, *recording);
}

void quintaris_socket(benchmark::State &state, const std::string &name) {
    const Recording *recording = recording_or_skip(state, name);
    if (!recording) return;
    for (auto _ : state) {
        // Declared before the session, so the session is destroyed first and its connection has
        // ended when ~Feeder joins. Thread start, connection and handshake are timed here, as they
        // are for libvncclient.
        Feeder feeder(*recording);
        vnc::VncConfig config;
        config.host = "127.0.0.1";
        config.port = feeder.port();
        config.standard = true;
        std::string password;
        auto tcp = vnc::connect_tcp(config.host, config.port);
        if (!tcp) return state.SkipWithError(tcp.error().display().c_str());
        auto session = vnc::run_handshake(std::move(*tcp), config, password, {});
        if (!session) return state.SkipWithError(session.error().display().c_str());
        vnc::ZrleDecoder zrle;
        vnc::TightDecoder tight;
        for (size_t i = 0; i < recording->messages; ++i) {
            auto type = session->transport->read_u8();
            if (!type) return state.SkipWithError(type.error().display().c_str());
            auto message = vnc::read_server_message_of_type(
                *type, *session->transport, session->init.framebuffer, zrle, tight, vnc::Depth::True32);
            if (!message) return state.SkipWithError(message.error().display().c_str());
        }
        benchmark::DoNotOptimize(session->init.framebuffer.pixels().data());
    }
    report(state, *recording);
}

// Stands in for libvncclient's log functions, so that printing messages does not count towards its
// time.
void quiet(const char *, ...) {}

void libvncclient_socket(benchmark::State &state, const std::string &name) {
    const Recording *recording = recording_or_skip(state, name);
    if (!recording) return;
    rfbClientLog = quiet;
    rfbClientErr = quiet;
    for (auto _ : state) {
        Feeder feeder(*recording);
        // Eight bits per sample, three samples and four bytes per pixel, matching the 32-bit
        // format in Feeder's ServerInit.
        rfbClient *client = rfbGetClient(8, 3, 4);
        // A heap copy, because rfbClientCleanup frees the host name.
        client->serverHost = strdup("127.0.0.1");
        client->serverPort = feeder.port();
        // On failure rfbInitClient has already cleaned up the client, so it must not be released
        // again here.
        if (!rfbInitClient(client, nullptr, nullptr))
            return state.SkipWithError("libvncclient could not connect");
        for (size_t i = 0; i < recording->messages; ++i)
            if (WaitForMessage(client, 5000000) <= 0 || !HandleRFBServerMessage(client)) {
                // Leaves the message loop without returning, so the client below is still released
                // and its socket closed, which Feeder's thread waits for.
                state.SkipWithError("libvncclient failed to decode the stream");
                break;
            }
        benchmark::DoNotOptimize(client->frameBuffer);
        // The frame buffer is the caller's to free, and this has to happen before the cleanup
        // releases the client that points to it.
        free(client->frameBuffer);
        client->frameBuffer = nullptr;
        rfbClientCleanup(client);
    }
    report(state, *recording);
}

// Its initialiser registers three benchmarks per encoding set before main runs, with names such as
// "quintaris_memory/zrle". Nothing is recorded at this point; that waits for the first benchmark
// to run.
const bool REGISTERED = [] {
    for (const auto &[name, encodings] : encoding_sets()) {
        benchmark::RegisterBenchmark(("quintaris_memory/" + name).c_str(), quintaris_memory, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("quintaris_socket/" + name).c_str(), quintaris_socket, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libvncclient_socket/" + name).c_str(), libvncclient_socket, name)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
