// The binding layer against real FreeRDP instances and contexts (not connected) and small
// fakes of the public channel context structs.
#include "rdp/ffi.h"
#include "peers/process.h"
#include "peers/throw_away_ca.h"
#include "rdp/callbacks.h"
#include "rdp/client.h"
#include "rdp/perf.h"
#include "unconnected_session.h"

#include <freerdp/event.h>
#include <freerdp/graphics.h>
#include <freerdp/scancode.h>
#include <freerdp/settings.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

namespace {

// Tests the FreeRDP binding layer from both sides: its send functions are called with fake channel
// contexts, and the hooks it installs on an unconnected instance are invoked as FreeRDP would. The
// recorder callbacks are plain functions without user data, so they store what they receive in
// global vectors like this one, which a test clears before its calls. The ffi_set functions take
// no instance, so a callback set there outlives the test unless it is put back. The later tests
// follow painting, locking and input through the session record.
std::vector<DISPLAY_CONTROL_MONITOR_LAYOUT> SENT_LAYOUTS;

// Copies the layouts, because the pointer need only stay valid during the call. Zero is the
// channel code for success.
UINT record_layout(DispClientContext *, UINT32 count, DISPLAY_CONTROL_MONITOR_LAYOUT *layouts) {
    for (UINT32 i = 0; i < count; ++i) SENT_LAYOUTS.push_back(layouts[i]);
    return 0;
}

// Zero initialisation leaves the other function pointers null, so the binding can use nothing but
// SendMonitorLayout here.
DispClientContext fake_disp() {
    DispClientContext disp{};
    disp.SendMonitorLayout = record_layout;
    return disp;
}

// Both sides are brought into 200 to 8192 and odd values rounded down to even: 1365 gives 1364,
// 100 gives 200, 9000 gives 8192 and 8191 gives 8190.
TEST(Ffi, MonitorLayoutIsClampedAndEven) {
    DispClientContext disp = fake_disp();
    struct Case {
        UINT32 width, height, sent_width, sent_height;
    } cases[] = {{1920, 1080, 1920, 1080},
                 {1365, 767, 1364, 766},
                 {100, 9000, 200, 8192},
                 {0, 0, 200, 200},
                 {8191, 4097, 8190, 4096}};
    for (auto &c : cases) {
        // Cleared for each case, so the size check proves exactly one layout per call.
        SENT_LAYOUTS.clear();
        EXPECT_EQ(ffi_disp_send_monitor_layout(&disp, c.width, c.height), 0u);
        ASSERT_EQ(SENT_LAYOUTS.size(), 1u);
        EXPECT_EQ(SENT_LAYOUTS[0].Width, c.sent_width);
        EXPECT_EQ(SENT_LAYOUTS[0].Height, c.sent_height);
        EXPECT_EQ(SENT_LAYOUTS[0].Flags, UINT32(DISPLAY_CONTROL_MONITOR_PRIMARY));
        EXPECT_EQ(SENT_LAYOUTS[0].DesktopScaleFactor, 100u);
        EXPECT_EQ(SENT_LAYOUTS[0].DeviceScaleFactor, 100u);
    }
    // Without a channel, or with one that has no send function, the call does nothing and still
    // reports success.
    EXPECT_EQ(ffi_disp_send_monitor_layout(nullptr, 800, 600), 0u);
    DispClientContext empty{};
    EXPECT_EQ(ffi_disp_send_monitor_layout(&empty, 800, 600), 0u);
}

TEST(Ffi, MissingHandlesGiveEmptyResults) {
    // freerdp_new creates the instance alone. Its context comes from a separate call that is left
    // out here, so the code meets a null context.
    freerdp *bare = freerdp_new();
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(ffi_send_mouse_event(bare, 0x0800, 1, 1)) << "an instance without a context sends nothing";
    EXPECT_EQ(rdp::record_of(bare), nullptr);
    freerdp_free(bare);
    EXPECT_EQ(ffi_cliprdr_send_format_list(nullptr, nullptr, 0), 0u);
}

// The strings are copies, as the callback's pointers need not outlive the call. The port comes
// last because record_cert fills the members in declaration order.
struct CertCall {
    std::string host, subject, issuer, fingerprint, pem;
    UINT16 port;
};
std::vector<CertCall> CERT_CALLS;

// Builds std::string straight from the pointers, which is undefined for null, so it relies on the
// binding to turn missing texts into empty ones. The return value 2 differs from the refusal value
// 0, which shows that the callback's answer reaches FreeRDP unchanged.
DWORD record_cert(const char *host, UINT16 port, const char *subject, const char *issuer,
                  const char *fingerprint, const char *pem) {
    CERT_CALLS.push_back({host, subject, issuer, fingerprint, pem, port});
    return 2;
}

TEST(Ffi, CertificateHooksRejectWithoutCallbackAndPassTheNewCertificate) {
    UnconnectedSession session;
    freerdp *instance = session.get();
    ffi_register_certificate_callbacks(instance);
    // With no callback to ask, both hooks must answer 0, which refuses the certificate.
    ffi_set_app_cert_verify_cb(nullptr);
    EXPECT_EQ(instance->VerifyCertificateEx(instance, "h", 3389, "cn", "s", "i", "fp", 0), 0u);
    EXPECT_EQ(instance->VerifyChangedCertificateEx(instance, "h", 3389, "cn", "s", "i", "new", "os", "oi",
                                                   "old", 0),
              0u);

    peers::TempDir dir;
    // A real certificate is needed because the binding has to parse the PEM text to work out the
    // fingerprint.
    const peers::ThrowAwayCa ca(dir.path());
    std::ifstream in(ca.certificate());
    const std::string pem(std::istreambuf_iterator<char>(in), {});
    std::string fingerprint;
    // The openssl tool computes the expected value, so the binding's result is compared with an
    // independent one.
    ASSERT_EQ(
        peers::run({"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", ca.certificate().string()},
                   &fingerprint),
        0);
    // "sha256 Fingerprint=AB:CD:...", which FreeRDP writes in small letters.
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1, 95);
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char.
    for (char &c : fingerprint) c = char(std::tolower(static_cast<unsigned char>(c)));

    ffi_set_app_cert_verify_cb(record_cert);
    CERT_CALLS.clear();
    // Subject and fingerprint are null here and must arrive as empty strings. Without the PEM
    // flag, the pem argument is empty too.
    EXPECT_EQ(instance->VerifyCertificateEx(instance, "h", 3390, "cn", nullptr, "i", nullptr, 0), 2u);
    // The hook receives both the new and the old certificate's data. The callback must get "new",
    // the one being decided on.
    EXPECT_EQ(instance->VerifyChangedCertificateEx(instance, "h", 3390, "cn", "s", "i", "new", "os", "oi",
                                                   "old", 0),
              2u);
    // With this flag the fingerprint argument carries the whole certificate as PEM, and the
    // callback gets the computed fingerprint as well as the PEM text.
    EXPECT_EQ(instance->VerifyCertificateEx(instance, "h", 3391, "cn", "s", "i", pem.c_str(),
                                            VERIFY_CERT_FLAG_FP_IS_PEM),
              2u);
    EXPECT_EQ(
        instance->VerifyChangedCertificateEx(instance, "h", 3391, "cn", "s", "i", pem.c_str(), "os", "oi",
                                             "old", VERIFY_CERT_FLAG_FP_IS_PEM | VERIFY_CERT_FLAG_CHANGED),
        2u);
    EXPECT_EQ(instance->VerifyCertificateEx(instance, "h", 3392, "cn", "s", "i", "not a certificate",
                                            VERIFY_CERT_FLAG_FP_IS_PEM),
              0u)
        << "a certificate that cannot be read is refused";
    // Five calls were made with the callback set, but the unreadable certificate was refused
    // before the callback was asked.
    ASSERT_EQ(CERT_CALLS.size(), 4u);
    EXPECT_EQ(CERT_CALLS[0].subject, "");
    EXPECT_EQ(CERT_CALLS[0].fingerprint, "");
    EXPECT_EQ(CERT_CALLS[0].pem, "");
    EXPECT_EQ(CERT_CALLS[0].port, 3390);
    EXPECT_EQ(CERT_CALLS[1].fingerprint, "new");
    // The same certificate went through both hooks, so both must report the same fingerprint;
    // otherwise a stored pin would match in one and not in the other.
    for (const CertCall &call : {CERT_CALLS[2], CERT_CALLS[3]}) {
        EXPECT_EQ(call.fingerprint, fingerprint) << "FreeRDP's own fingerprint text, which pins hold";
        EXPECT_EQ(call.pem, pem);
    }
    // Restores the application's own callback, not null, since null would make the hooks refuse
    // everything from here on.
    ffi_set_app_cert_verify_cb(rdp::client::app_verify_certificate_cb);
}

// The null flags are kept apart because a null argument and an empty string would look the same in
// the copied texts.
struct TokenCall {
    size_t count;
    std::string first, second;
    bool first_null, second_null;
};
std::vector<TokenCall> TOKEN_CALLS;

BOOL record_token(freerdp *, AccessTokenType, char **, size_t count, const char *first, const char *second) {
    TOKEN_CALLS.push_back({count, first ? first : "", second ? second : "", !first, !second});
    return TRUE;
}

TEST(Ffi, AccessTokenHookForwardsUpToTwoArguments) {
    UnconnectedSession session;
    freerdp *instance = session.get();
    ffi_register_aad_callback(instance);
    ffi_set_app_access_token_cb(nullptr);
    char *token = nullptr;
    // Without a callback the hook reports failure even though both arguments are there.
    EXPECT_FALSE(instance->GetAccessToken(instance, ACCESS_TOKEN_TYPE_AAD, &token, 2, "scope", "cnf"));

    ffi_set_app_access_token_cb(record_token);
    TOKEN_CALLS.clear();
    // The hook is variadic and count says how many arguments follow. Reading more than that is
    // undefined, so the missing ones must be passed on as null: both for a count of 0, the second
    // for a count of 1.
    EXPECT_TRUE(instance->GetAccessToken(instance, ACCESS_TOKEN_TYPE_AAD, &token, 0));
    EXPECT_TRUE(instance->GetAccessToken(instance, ACCESS_TOKEN_TYPE_AAD, &token, 1, "only"));
    EXPECT_TRUE(instance->GetAccessToken(instance, ACCESS_TOKEN_TYPE_AAD, &token, 2, "scope", "cnf"));
    ASSERT_EQ(TOKEN_CALLS.size(), 3u);
    EXPECT_TRUE(TOKEN_CALLS[0].first_null && TOKEN_CALLS[0].second_null);
    EXPECT_EQ(TOKEN_CALLS[1].first, "only");
    EXPECT_TRUE(TOKEN_CALLS[1].second_null);
    EXPECT_EQ(TOKEN_CALLS[2].first, "scope");
    EXPECT_EQ(TOKEN_CALLS[2].second, "cnf");
    ffi_set_app_access_token_cb(nullptr);
}

struct PointerCall {
    UINT32 width, height, hotspot_x, hotspot_y;
    std::vector<BYTE> rgba;
};
std::vector<PointerCall> POINTER_CALLS;

// The image has four bytes per pixel. Widening to size_t first keeps the product from wrapping in
// 32 bits.
void record_pointer(rdpContext *, const BYTE *rgba, UINT32 width, UINT32 height, UINT32 x, UINT32 y) {
    POINTER_CALLS.push_back(
        {width, height, x, y, std::vector<BYTE>(rgba, rgba + size_t(width) * height * 4)});
}

// Defines a 32-bit cursor through the registered prototype, as FreeRDP does for a server's
// pointer update, and sets it.
void define_cursor(rdpContext *context, UINT32 width, UINT32 height) {
    // Pointer_Alloc copies the context's registered prototype, so ffi_register_pointer must have
    // run before.
    rdpPointer *pointer = Pointer_Alloc(context);
    ASSERT_NE(pointer, nullptr);
    std::vector<BYTE> xor_mask(size_t(width) * height * 4, 0x80);
    // The AND mask has one bit per pixel, with rows padded to two bytes: a width of 20 takes (20 +
    // 15) / 16 * 2 = 4 bytes a row.
    std::vector<BYTE> and_mask(size_t((width + 15) / 16 * 2) * height, 0);
    pointer->width = width;
    pointer->height = height;
    pointer->xPos = 3;
    pointer->yPos = 4;
    pointer->xorBpp = 32;
    // The masks are borrowed from the local vectors, which outlive the use of the pointer in this
    // function.
    pointer->xorMaskData = xor_mask.data();
    pointer->lengthXorMask = UINT32(xor_mask.size());
    pointer->andMaskData = and_mask.data();
    pointer->lengthAndMask = UINT32(and_mask.size());
    // New and Set must succeed for implausible sizes as well: such a cursor is not a failure, it
    // only brings no image.
    EXPECT_TRUE(pointer->New(context, pointer));
    EXPECT_TRUE(pointer->Set(context, pointer));
    // The hook releases what New made. The structure itself came from Pointer_Alloc and is
    // released separately.
    pointer->Free(context, pointer);
    free(pointer);
}

// A side of 384 is the largest that is converted. 385 and 0 are not, so two of the four cursors
// reach the callback, and the 32 by 32 one is the second.
TEST(Ffi, CursorsAreConvertedWithinTheirSizeBounds) {
    UnconnectedSession session;
    rdpContext *context = session.context();
    ffi_register_pointer(context);
    ffi_set_pointer_set_cb(record_pointer);
    POINTER_CALLS.clear();
    define_cursor(context, 384, 384);
    define_cursor(context, 385, 20);
    define_cursor(context, 0, 16);
    define_cursor(context, 32, 32);
    ASSERT_EQ(POINTER_CALLS.size(), 2u) << "implausible cursors are set without an image";
    EXPECT_EQ(POINTER_CALLS[0].width, 384u);
    EXPECT_EQ(POINTER_CALLS[1].width, 32u);
    EXPECT_EQ(POINTER_CALLS[1].hotspot_x, 3u);
    EXPECT_EQ(POINTER_CALLS[1].hotspot_y, 4u);
    EXPECT_EQ(POINTER_CALLS[1].rgba.size(), 32u * 32 * 4);
    ffi_set_pointer_set_cb(nullptr);
}

std::vector<DispClientContext *> DISP_SEEN;
void record_disp(rdpContext *, DispClientContext *disp) { DISP_SEEN.push_back(disp); }

// The display channel may announce itself under its short or its long name, and both must lead to
// the callback. "echo" stands for a channel that must not, so three events give two calls.
TEST(Ffi, BothDisplayControlNamesReachTheDisplayCallback) {
    UnconnectedSession session;
    rdpContext *context = session.context();
    ffi_set_disp_connected_cb(record_disp);
    ffi_subscribe_channel_connected(context);
    DispClientContext disp = fake_disp();
    DISP_SEEN.clear();
    for (const char *name : {"disp", "Microsoft::Windows::RDS::DisplayControl", "echo"}) {
        ChannelConnectedEventArgs event{};
        EventArgsInit(&event, "test");
        event.name = name;
        event.pInterface = &disp;
        // Subscribers are called before this returns, so the recorded list can be checked without
        // waiting.
        PubSub_OnChannelConnected(context->pubSub, context, &event);
    }
    EXPECT_EQ(DISP_SEEN.size(), 2u);
    // Takes the subscription back while the context still exists.
    ffi_unsubscribe_session_events(context);
    ffi_set_disp_connected_cb(nullptr);
}

TEST(Callbacks, PreConnectAppliesTheSessionsOwnRequestedSizeAndQuality) {
    // The table gives colour depth, performance flags and composition for each quality. The
    // unknown quality 7 gets the same values as 1. In 0x85 both the no-wallpaper bit 1 and the
    // font smoothing bit 0x80 are set; 0x180 is smoothing plus composition, with wallpaper kept.
    struct Case {
        uint32_t quality, depth, flags;
        bool composition;
    } cases[] = {{0, 16, 0x2F, false},
                 {1, 32, 0x0F, false},
                 {2, 32, 0x85, false},
                 {3, 32, 0x180, true},
                 {7, 32, 0x0F, false}};
    // A later connect's request must not change what this session asks for.
    UnconnectedSession later(62, {2560, 1440, 3, 100});
    for (auto &c : cases) {
        // The other session asks for 2560 by 1440 and stays alive during the loop, so a mix-up of
        // the two would show in the width.
        UnconnectedSession session(61, {800, 400, c.quality, 100});
        rdpSettings *settings = session.settings();
        ASSERT_TRUE(rdp::ffi::pre_connect(session.get()));
        EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth), 800u);
        // 400 was asked for: the height is raised to the smallest one allowed, 480.
        EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight), 480u);
        EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_ColorDepth), c.depth);
        EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_PerformanceFlags), c.flags);
        EXPECT_EQ(freerdp_settings_get_bool(settings, FreeRDP_AllowDesktopComposition), c.composition);
        // FreeRDP holds these choices both as flag bits and as separate settings, and the two must
        // agree.
        EXPECT_EQ(freerdp_settings_get_bool(settings, FreeRDP_DisableWallpaper), bool(c.flags & 1));
        EXPECT_EQ(freerdp_settings_get_bool(settings, FreeRDP_AllowFontSmoothing), bool(c.flags & 0x80));
        EXPECT_FALSE(freerdp_settings_get_bool(settings, FreeRDP_DeviceRedirection));
        // FreeRDP calls this hook after pre_connect, so it has to be in place by now.
        EXPECT_EQ(session.get()->LoadChannels, rdp::ffi::load_channels);
    }
}

// The first member is the object type and the last the "null" flag, which is FALSE for a region
// that covers something.
GDI_RGN rect(INT32 x, INT32 y, INT32 w, INT32 h) { return GDI_RGN{0, x, y, w, h, FALSE}; }

// end_paint against a stand-in drawing buffer of the given geometry, with FreeRDP's record of
// what was painted since the last paint.
class EndPaint : public ::testing::Test {
protected:
    // Links the chain through which the painted area is found: bitmap, device context, window, and
    // there the overall region plus the array of rectangles.
    void SetUp() override {
        window_.invalid = &invalid_;
        window_.cinvalid = painted_;
        dc_.hwnd = &window_;
        primary_.hdc = &dc_;
    }
    // gdi_ is declared after session_ and so is destroyed before it. The context must not still
    // point at it when the session is taken down.
    void TearDown() override { session_.context()->gdi = nullptr; }
    // Paints the given rectangles (none: nothing) into a frame of the given geometry.
    bool paint(INT32 width, INT32 height, UINT32 stride, std::vector<GDI_RGN> rects = {rect(0, 0, 1, 1)}) {
        // At least one row is allocated, so the buffer is not empty when the height is 0 but the
        // stride is not.
        buffer_.assign(size_t(stride) * std::max(height, 1), 0);
        gdi_ = rdpGdi{};
        gdi_.width = width;
        gdi_.height = height;
        gdi_.stride = stride;
        gdi_.primary_buffer = buffer_.data();
        gdi_.primary = &primary_;
        invalid_.null = rects.empty();
        window_.ninvalid = INT32(rects.size());
        // painted_ has room for four rectangles. A test that needs more must enlarge the array
        // first.
        std::copy(rects.begin(), rects.end(), painted_);
        session_.context()->gdi = &gdi_;
        size_t before = handed.size();
        // A frame that is not handed over is still a successful paint, so the result is TRUE in
        // either case.
        EXPECT_TRUE(rdp::ffi::end_paint(session_.context()));
        EXPECT_TRUE(invalid_.null) << "what was painted is handed over once";
        EXPECT_EQ(window_.ninvalid, 0);
        return handed.size() > before;
    }

    // Keeps the number of bytes instead of the pixels, but copies the damage list, because the
    // update only refers to it.
    struct Handed {
        uint32_t width, height, stride;
        size_t bytes;
        std::vector<rdp::FrameRect> damage;
    };
    // Declared before session_, whose callback appends to it, so it also outlives the session.
    std::vector<Handed> handed;
    UnconnectedSession session_{70, {}, [this](const rdp::FrameUpdate &update) {
                                    handed.push_back({update.width,
                                                      update.height,
                                                      update.stride,
                                                      update.bytes.size(),
                                                      {update.damage.begin(), update.damage.end()}});
                                }};
    GDI_RGN invalid_{};
    GDI_RGN painted_[4]{};
    GDI_WND window_{};
    GDI_DC dc_{};
    gdiBitmap primary_{};
    rdpGdi gdi_{};
    std::vector<BYTE> buffer_;
};

// At a width of 1920 the row must have between 1920 * 4 = 7680 and 7680 + 256 = 7936 bytes. A
// width of 16384 is the largest accepted.
TEST_F(EndPaint, HandsOverPlausibleFramesOnly) {
    EXPECT_TRUE(paint(1920, 1080, 7680));
    EXPECT_EQ(handed.back().bytes, size_t(7680) * 1080);
    EXPECT_EQ(handed.back().stride, 7680u);
    EXPECT_FALSE(paint(1920, 1080, 8192)) << "stride beyond width x 4 + 256";
    EXPECT_TRUE(paint(1920, 1080, 7936)) << "stride exactly width x 4 + 256";
    EXPECT_FALSE(paint(1920, 1080, 7676)) << "stride below width x 4";
    EXPECT_FALSE(paint(0, 1080, 7680));
    // The stride fits the width exactly, so the width alone is the reason for the refusal.
    EXPECT_FALSE(paint(16385, 2, 16385 * 4));
    EXPECT_TRUE(paint(16384, 1, 16384 * 4));
}

TEST_F(EndPaint, HandsOverWhatWasPaintedInsideTheFrame) {
    EXPECT_FALSE(paint(640, 480, 2560, {})) << "nothing painted, nothing handed over";
    // The second rectangle starts at 600, 470 and is cut to the 40 columns and 10 rows left. The
    // third ends at 0, 0, so nothing of it lies in the frame and it is dropped.
    ASSERT_TRUE(paint(640, 480, 2560, {rect(10, 20, 30, 40), rect(600, 470, 100, 100), rect(-5, -5, 5, 5)}));
    EXPECT_EQ(handed.back().damage, (std::vector<rdp::FrameRect>{{10, 20, 30, 40}, {600, 470, 40, 10}}))
        << "clipped to the frame; outside it, nothing";
}

// The record starts with the requested size and takes on the size of a frame as it is painted,
// without a separate resize message.
TEST_F(EndPaint, TracksTheDesktopSizeOfItsSession) {
    EXPECT_EQ(session_.record.desktop_size(), std::pair(1920u, 1080u));
    EXPECT_TRUE(paint(1280, 720, 5120));
    EXPECT_EQ(session_.record.desktop_size(), std::pair(1280u, 720u));
}

TEST(Callbacks, FreeRdpDrawsIntoTheSessionsOwnBufferThroughResizesUntilTheEnd) {
    UnconnectedSession session(71, {1024, 768, 1, 100});
    // With no server to negotiate the size, the test sets what post_connect reads.
    freerdp_settings_set_uint32(session.settings(), FreeRDP_DesktopWidth, 1024);
    freerdp_settings_set_uint32(session.settings(), FreeRDP_DesktopHeight, 768);
    ASSERT_TRUE(rdp::ffi::post_connect(session.get()));
    rdpGdi *gdi = session.context()->gdi;
    ASSERT_NE(gdi, nullptr);
    EXPECT_EQ(gdi->primary_buffer, session.record.drawing_buffer());
    EXPECT_EQ(gdi->stride, 1024u * 4);
    EXPECT_EQ(gdi->dstFormat, UINT32(PIXEL_FORMAT_BGRX32));
    // Captures by reference, so the second call compares the values after the resize: FreeRDP's
    // view and the record's must agree on address, size, stride and byte count.
    const auto drawn_into_by_gdi = [&] {
        const rdp::FrameUpdate drawing = session.record.drawing();
        return drawing.bytes.data() == gdi->primary_buffer && drawing.width == uint32_t(gdi->width) &&
               drawing.height == uint32_t(gdi->height) && drawing.stride == gdi->stride &&
               drawing.bytes.size() == size_t(gdi->stride) * uint32_t(gdi->height);
    };
    EXPECT_TRUE(drawn_into_by_gdi()) << "the window reads what FreeRDP draws";

    // Stands in for a server's resize: the settings change first, then the update hook is called,
    // which reads them. The gdi object stays the same, only its buffer and measurements change.
    freerdp_settings_set_uint32(session.settings(), FreeRDP_DesktopWidth, 1280);
    freerdp_settings_set_uint32(session.settings(), FreeRDP_DesktopHeight, 720);
    ASSERT_TRUE(session.context()->update->DesktopResize(session.context()));
    EXPECT_EQ(gdi->width, 1280);
    EXPECT_EQ(gdi->primary_buffer, session.record.drawing_buffer())
        << "a resize draws into a new buffer of the session";
    EXPECT_EQ(gdi->stride, 1280u * 4);
    EXPECT_TRUE(drawn_into_by_gdi());

    // The local gdi pointer is dead after this, so the checks go through the context and the
    // record.
    rdp::ffi::post_disconnect(session.get());
    EXPECT_EQ(session.context()->gdi, nullptr);
    EXPECT_EQ(session.record.drawing_buffer(), nullptr) << "the buffer goes with the drawing";
    EXPECT_TRUE(session.record.drawing().bytes.empty());
    EXPECT_EQ(session.record.drawing().width, 0u);
}

// Whether a thread other than this one finds the drawing buffer taken.
bool held_elsewhere(rdp::SessionRecord &record) {
    // The question has to come from another thread, because try_lock by a thread that already owns
    // the mutex is undefined for a plain mutex and succeeds for a recursive one. The launch policy
    // forces a new thread, and a lock it does obtain is released before get returns.
    return std::async(std::launch::async,
                      [&record] {
                          std::unique_lock lock(record.paint_lock(), std::try_to_lock);
                          return !lock.owns_lock();
                      })
        .get();
}

// BeginPaint takes the paint lock and EndPaint releases it, both on FreeRDP's thread, so a reader
// that takes the same lock sees no half-drawn frame.
TEST(Callbacks, TheWindowNeverReadsTheDrawingBufferWhileFreeRdpDrawsIntoIt) {
    UnconnectedSession session(72, {640, 480, 1, 100});
    freerdp_settings_set_uint32(session.settings(), FreeRDP_DesktopWidth, 640);
    freerdp_settings_set_uint32(session.settings(), FreeRDP_DesktopHeight, 480);
    ASSERT_TRUE(rdp::ffi::post_connect(session.get()));
    rdpUpdate *update = session.context()->update;
    ASSERT_NE(update->BeginPaint, nullptr);
    EXPECT_FALSE(held_elsewhere(session.record));

    ASSERT_TRUE(update->BeginPaint(session.context()));
    EXPECT_TRUE(held_elsewhere(session.record)) << "held from BeginPaint on";
    ASSERT_TRUE(update->EndPaint(session.context()));
    EXPECT_FALSE(held_elsewhere(session.record)) << "let go at the end of EndPaint";

    // An unmatched EndPaint must neither fail nor unlock a mutex that is not held, which would be
    // undefined.
    ASSERT_TRUE(update->EndPaint(session.context()));
    EXPECT_FALSE(held_elsewhere(session.record)) << "an EndPaint with no BeginPaint lets go of nothing";
    // Two begins and one end leave one paint open, so the lock stays held until end_open_paints
    // closes the rest.
    ASSERT_TRUE(update->BeginPaint(session.context()));
    ASSERT_TRUE(update->BeginPaint(session.context()));
    ASSERT_TRUE(update->EndPaint(session.context()));
    EXPECT_TRUE(held_elsewhere(session.record)) << "a paint within a paint ends with the outer one";
    session.record.end_open_paints();
    EXPECT_FALSE(held_elsewhere(session.record)) << "a paint FreeRDP left open is ended";
    rdp::ffi::post_disconnect(session.get());
}

TEST(Callbacks, TheDisplayControlChannelIsKeptForTheSessionsThreadToSendOn) {
    DispClientContext disp = fake_disp();
    SENT_LAYOUTS.clear();
    // A context that belongs to no session: the callback has to cope with finding no record.
    rdpContext bare{};
    rdp::ffi::app_disp_connected(&bare, &disp);

    UnconnectedSession session(80);
    // The channel does not exist yet, so the sizes can only be remembered, and the second replaces
    // the first.
    rdp::client::dispatch_input(session.record, {rdp::RdpInputEvent::Resize{1024, 700}});
    rdp::client::dispatch_input(session.record, {rdp::RdpInputEvent::Resize{1366, 768}});
    EXPECT_EQ(session.record.layouts().wanted(), rdp::DesktopSize(1366, 768)) << "the latest wish is kept";
    // Clears a wake-up left by the resizes, so that the poll below shows one caused by the
    // channel's arrival.
    session.record.wake().clear();
    rdp::ffi::app_disp_connected(session.context(), &disp);
    EXPECT_EQ(session.record.disp(), &disp);
    pollfd woken{session.record.wake().fd(), POLLIN, 0};
    // The timeout of 0 makes poll return at once. A result of 1 means the descriptor is readable.
    EXPECT_EQ(poll(&woken, 1, 0), 1) << "the session's thread is woken to send what is due";

    // Having a channel is not enough: the size is kept as a wish until the connection is active.
    rdp::client::dispatch_input(session.record, {rdp::RdpInputEvent::Resize{1600, 900}});
    EXPECT_TRUE(SENT_LAYOUTS.empty()) << "no layout goes out while the connection is not active";
}

// A key or button that did not reach the server (a session without a FreeRDP instance sends
// nothing) is not held there.
TEST(Input, WhatTheServerWasNotSentIsNotHeldThere) {
    // The record is built without an instance, so sending has to fail. Anything noted as held
    // would later produce a release for a press the server never saw.
    rdp::SessionRecord session(91, {});
    rdp::client::dispatch_input(session, {rdp::RdpInputEvent::Keyboard{RDP_SCANCODE_KEY_A, true}});
    rdp::client::dispatch_input(session, {rdp::RdpInputEvent::Unicode{0, 0xE9}});
    // 0x1000 is the left button and 0x8000 marks it as pressed.
    rdp::client::dispatch_input(session, {rdp::RdpInputEvent::Mouse{0x1000 | 0x8000, 5, 5}});
    EXPECT_TRUE(session.held_on_server().releases().empty());
}

TEST(Perf, ClickLatencyIsCountedOnlyForButtonEvents) {
    UnconnectedSession session(90);
    // The counters are global, so earlier tests may have left values in them.
    rdp::perf::reset_all();
    // Should the clock count from its first use, this reading starts it. After the 40 ms sleep it
    // is past 35 ms, so the subtraction below cannot wrap around zero.
    rdp::perf::now_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // A stamp 35 ms old: the click lands in the slow bucket whatever the machine's load.
    rdp::perf::CLICK_ENQUEUE_NS = rdp::perf::now_ns() - 35'000'000;
    // 0x0800 is a move. The second event carries the wheel flag 0x0200 together with the button
    // bit 0x1000, so looking at the button bit alone would count it as a click. Neither may use up
    // the stamp, which the press after them still needs.
    rdp::client::dispatch_input(session.record, {rdp::RdpInputEvent::Mouse{0x0800, 5, 5}});
    rdp::client::dispatch_input(session.record, {rdp::RdpInputEvent::Mouse{0x0200 | 0x1000, 5, 5}});
    EXPECT_EQ(rdp::perf::CLICK_COUNT.load(), 0u) << "moves and wheel events are not clicks";
    rdp::client::dispatch_input(session.record, {rdp::RdpInputEvent::Mouse{0x1000 | 0x8000, 5, 5}});
    EXPECT_EQ(rdp::perf::CLICK_COUNT.load(), 1u);
    EXPECT_EQ(rdp::perf::CLICK_OVER_30MS.load(), 1u);
    EXPECT_EQ(rdp::perf::CLICK_UNDER_16MS.load(), 0u);
    // Zero means that no click is waiting: the stamp is taken when it is counted, so one click
    // cannot be measured twice.
    EXPECT_EQ(rdp::perf::CLICK_ENQUEUE_NS.load(), 0u);
}

}  // namespace
