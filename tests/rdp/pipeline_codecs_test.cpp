// The graphics pipeline of a session decodes every codec a server may send, though the session lets
// the decoders of the progressive codec, ClearCodec and RemoteFX go until a surface command needs
// one and makes the planar decoder for tiles: each command below is encoded with FreeRDP's own
// encoders (ClearCodec's by hand: FreeRDP has none) and drawn through the pipeline as a server's
// frames are, then read back from the desktop the GDI shows.
#include "rdp/pipeline_codecs.h"
#include "rdp/session_record.h"

#include <freerdp/client/rdpgfx.h>
#include <freerdp/codec/planar.h>
#include <freerdp/codec/progressive.h>
#include <freerdp/codec/region.h>
#include <freerdp/codec/rfx.h>
#include <freerdp/codecs.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <gtest/gtest.h>
#include <winpr/stream.h>
#include <winpr/synch.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr UINT32 DESKTOP_WIDTH = 1024, DESKTOP_HEIGHT = 768;
constexpr UINT16 SURFACE = 1;

// A rectangle of one colour, and the bytes of a surface command that paint it. ClearCodec numbers
// its commands from the pipeline's last reset.
struct Painted {
    UINT32 left, top, width, height;
    uint32_t rgb;
    BYTE sequence = 0;
};
struct Command {
    UINT32 codec_id;
    std::vector<BYTE> bytes;
};

std::vector<uint32_t> solid_bgra(const Painted &area) {
    return std::vector<uint32_t>(size_t(area.width) * area.height, 0xff000000u | area.rgb);
}

Command planar(const Painted &area) {
    const std::vector<uint32_t> pixels = solid_bgra(area);
    BITMAP_PLANAR_CONTEXT *encoder = freerdp_bitmap_planar_context_new(
        PLANAR_FORMAT_HEADER_RLE | PLANAR_FORMAT_HEADER_NA, area.width, area.height);
    UINT32 size = 0;
    BYTE *compressed = freerdp_bitmap_compress_planar(encoder, reinterpret_cast<const BYTE *>(pixels.data()),
                                                      PIXEL_FORMAT_BGRA32, area.width, area.height,
                                                      area.width * 4, nullptr, &size);
    Command command{RDPGFX_CODECID_PLANAR, std::vector<BYTE>(compressed, compressed + size)};
    free(compressed);
    freerdp_bitmap_planar_context_free(encoder);
    return command;
}

Command progressive(const Painted &area) {
    const std::vector<uint32_t> pixels = solid_bgra(area);
    PROGRESSIVE_CONTEXT *encoder = progressive_context_new(TRUE);
    REGION16 region;
    region16_init(&region);
    const RECTANGLE_16 whole{0, 0, UINT16(area.width), UINT16(area.height)};
    region16_union_rect(&region, &region, &whole);
    BYTE *compressed = nullptr;
    UINT32 size = 0;
    const int status = progressive_compress(encoder, reinterpret_cast<const BYTE *>(pixels.data()),
                                            UINT32(pixels.size() * 4), PIXEL_FORMAT_BGRX32, area.width,
                                            area.height, area.width * 4, &region, &compressed, &size);
    Command command{RDPGFX_CODECID_CAPROGRESSIVE, {}};
    if (status >= 0) command.bytes.assign(compressed, compressed + size);
    region16_uninit(&region);
    progressive_context_free(encoder);
    return command;
}

Command remotefx(const Painted &area) {
    const std::vector<uint32_t> pixels = solid_bgra(area);
    RFX_CONTEXT *encoder = rfx_context_new(TRUE);
    rfx_context_reset(encoder, area.width, area.height);
    rfx_context_set_pixel_format(encoder, PIXEL_FORMAT_BGRX32);
    const RFX_RECT whole{0, 0, UINT16(area.width), UINT16(area.height)};
    RFX_MESSAGE *message =
        rfx_encode_message(encoder, &whole, 1, reinterpret_cast<const BYTE *>(pixels.data()), area.width,
                           area.height, area.width * 4);
    wStream *stream = Stream_New(nullptr, 1024);
    Command command{RDPGFX_CODECID_CAVIDEO, {}};
    if (message && rfx_write_message(encoder, stream, message))
        command.bytes.assign(Stream_Buffer(stream), Stream_Buffer(stream) + Stream_GetPosition(stream));
    Stream_Free(stream, TRUE);
    rfx_message_free(encoder, message);
    rfx_context_free(encoder);
    return command;
}

// One run of the colour over the whole area as ClearCodec's residual layer: no glyph, the first
// sequence number, then the layers' byte counts (residual, bands, subcodecs) and the run (blue,
// green, red, then its length, which does not fit a byte).
Command clearcodec(const Painted &area) {
    const UINT32 pixels = area.width * area.height;
    std::vector<BYTE> bytes{0x00, area.sequence, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), {BYTE(area.rgb), BYTE(area.rgb >> 8), BYTE(area.rgb >> 16), 0xff, 0xff, 0xff,
                               BYTE(pixels), BYTE(pixels >> 8), BYTE(pixels >> 16), BYTE(pixels >> 24)});
    return {RDPGFX_CODECID_CLEARCODEC, bytes};
}

// The surfaces of the pipeline, as the channel keeps them for the GDI.
struct Surfaces {
    RdpgfxClientContext gfx{};
    std::map<UINT16, void *> data;

    static Surfaces &of(RdpgfxClientContext *gfx) { return *static_cast<Surfaces *>(gfx->handle); }
    static UINT get_ids(RdpgfxClientContext *gfx, UINT16 **ids, UINT16 *count) {
        const auto &data = of(gfx).data;
        *count = UINT16(data.size());
        *ids = data.empty() ? nullptr : static_cast<UINT16 *>(calloc(data.size(), sizeof(UINT16)));
        UINT16 *next = *ids;
        for (const auto &entry : data) *next++ = entry.first;
        return CHANNEL_RC_OK;
    }
    static UINT set(RdpgfxClientContext *gfx, UINT16 id, void *surface) {
        if (surface)
            of(gfx).data[id] = surface;
        else
            of(gfx).data.erase(id);
        return CHANNEL_RC_OK;
    }
    static void *get(RdpgfxClientContext *gfx, UINT16 id) {
        const auto &data = of(gfx).data;
        const auto found = data.find(id);
        return found == data.end() ? nullptr : found->second;
    }

    Surfaces() {
        gfx.handle = this;
        gfx.GetSurfaceIds = get_ids;
        gfx.SetSurfaceData = set;
        gfx.GetSurfaceData = get;
        InitializeCriticalSection(&gfx.mux);
    }
    ~Surfaces() { DeleteCriticalSection(&gfx.mux); }
    Surfaces(const Surfaces &) = delete;
    Surfaces &operator=(const Surfaces &) = delete;
};

// A session's instance with its GDI, as a connect leaves them, and its graphics pipeline as the
// channel sets it up, with one surface on the whole desktop. The surface has an alpha channel: FreeRDP
// decodes planar bitmaps for such a surface through buffers of the size its decoder was made for.
class Pipeline {
public:
    Pipeline() : record_(52, {DESKTOP_WIDTH, DESKTOP_HEIGHT, 1, 100}) {
        instance_ = freerdp_new();
        instance_->ContextSize = sizeof(rdp::SessionContext);
        freerdp_context_new(instance_);
        reinterpret_cast<rdp::SessionContext *>(instance_->context)->record = &record_;
        rdpContext *context = instance_->context;
        freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopWidth, DESKTOP_WIDTH);
        freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopHeight, DESKTOP_HEIGHT);
        context->codecs = freerdp_client_codecs_new(0);
        freerdp_client_codecs_prepare(context->codecs, FREERDP_CODEC_ALL, DESKTOP_WIDTH, DESKTOP_HEIGHT);
        gdi_init(instance_, PIXEL_FORMAT_BGRX32);
        // A reset of the pipeline resizes the desktop, here to the size it has.
        context->update->DesktopResize = [](rdpContext *) -> BOOL { return TRUE; };
        made_ = gdi_graphics_pipeline_init(context->gdi, gfx_);
        if (!made_) return;
        rdp::pipeline_codecs::watch(gfx_);
        reset();
        const RDPGFX_CREATE_SURFACE_PDU surface{SURFACE, UINT16(DESKTOP_WIDTH), UINT16(DESKTOP_HEIGHT),
                                                GFX_PIXEL_FORMAT_ARGB_8888};
        const RDPGFX_MAP_SURFACE_TO_OUTPUT_PDU output{SURFACE, 0, 0, 0};
        made_ = gfx_->CreateSurface(gfx_, &surface) == CHANNEL_RC_OK &&
                gfx_->MapSurfaceToOutput(gfx_, &output) == CHANNEL_RC_OK;
    }
    ~Pipeline() {
        const RDPGFX_DELETE_SURFACE_PDU surface{SURFACE};
        if (made_) gfx_->DeleteSurface(gfx_, &surface);
        gdi_graphics_pipeline_uninit(instance_->context->gdi, gfx_);
        gdi_free(instance_);
        freerdp_client_codecs_free(std::exchange(instance_->context->codecs, nullptr));
        freerdp_context_free(instance_);
        freerdp_free(instance_);
    }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    bool made() const { return made_; }
    const rdpCodecs &codecs() const { return *gfx_->codecs; }
    const rdp::DesktopSize &planar_size() { return record_.pipeline_planar_size(); }

    // As a server's ResetGraphics at the desktop's size.
    void reset() {
        MONITOR_DEF monitor{0, 0, INT32(DESKTOP_WIDTH) - 1, INT32(DESKTOP_HEIGHT) - 1, MONITOR_PRIMARY};
        const RDPGFX_RESET_GRAPHICS_PDU pdu{DESKTOP_WIDTH, DESKTOP_HEIGHT, 1, &monitor};
        gfx_->ResetGraphics(gfx_, &pdu);
    }

    // One frame of the one command.
    UINT paint(const Painted &area, const Command &command) {
        const RDPGFX_START_FRAME_PDU start{0, ++frame_};
        const RDPGFX_END_FRAME_PDU end{frame_};
        RDPGFX_SURFACE_COMMAND surface{};
        surface.surfaceId = SURFACE;
        surface.codecId = command.codec_id;
        surface.format = PIXEL_FORMAT_BGRX32;
        surface.left = area.left;
        surface.top = area.top;
        surface.right = area.left + area.width;
        surface.bottom = area.top + area.height;
        surface.width = area.width;
        surface.height = area.height;
        surface.length = UINT32(command.bytes.size());
        surface.data = const_cast<BYTE *>(command.bytes.data());
        gfx_->StartFrame(gfx_, &start);
        const UINT status = gfx_->SurfaceCommand(gfx_, &surface);
        gfx_->EndFrame(gfx_, &end);
        return status;
    }

    // The pixels of the area on the desktop that differ from its colour.
    size_t wrong_pixels(const Painted &area) const {
        const rdpGdi *gdi = instance_->context->gdi;
        size_t wrong = 0;
        for (UINT32 y = area.top; y < area.top + area.height; ++y)
            for (UINT32 x = area.left; x < area.left + area.width; ++x) {
                uint32_t bgrx;
                std::memcpy(&bgrx, gdi->primary_buffer + size_t(y) * gdi->stride + x * 4, 4);
                wrong += !near(bgrx & 0xffffff, area.rgb);
            }
        return wrong;
    }

private:
    // RemoteFX and the progressive codec lose a little colour.
    static bool near(uint32_t rgb, uint32_t expected) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((rgb >> shift) & 0xff) - int((expected >> shift) & 0xff)) > 4) return false;
        return true;
    }

    rdp::SessionRecord record_;
    freerdp *instance_ = nullptr;
    Surfaces surfaces_;
    RdpgfxClientContext *gfx_ = &surfaces_.gfx;
    bool made_ = false;
    UINT32 frame_ = 0;
};

struct Codec {
    const char *name;
    std::function<Command(const Painted &)> encode;
    // The pipeline's decoder of this codec, where it is made only once a command needs it.
    std::function<const void *(const rdpCodecs &)> made_on_demand;
};

class PipelineCodecs : public ::testing::TestWithParam<Codec> {};

TEST_P(PipelineCodecs, EachCommandIsDrawnAndTheDecoderStaysAcrossAReset) {
    Pipeline pipeline;
    ASSERT_TRUE(pipeline.made());
    const auto &decoder = GetParam().made_on_demand;
    if (decoder) EXPECT_EQ(decoder(pipeline.codecs()), nullptr);
    // A tile, then an area of several tiles away from the corner, then the whole desktop after the
    // server reset the pipeline.
    const Painted areas[] = {{0, 0, 64, 64, 0x3366cc, 0},
                             {192, 128, 320, 256, 0xcc8844, 1},
                             {0, 0, DESKTOP_WIDTH, DESKTOP_HEIGHT, 0x44aa66, 0}};
    for (const Painted &area : areas) {
        SCOPED_TRACE(std::to_string(area.width) + "x" + std::to_string(area.height));
        if (area.width == DESKTOP_WIDTH) pipeline.reset();
        const Command command = GetParam().encode(area);
        ASSERT_FALSE(command.bytes.empty()) << "the encoder made nothing";
        ASSERT_EQ(pipeline.paint(area, command), CHANNEL_RC_OK);
        EXPECT_EQ(pipeline.wrong_pixels(area), 0u);
        if (decoder) EXPECT_NE(decoder(pipeline.codecs()), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FromTheFirstCommand, PipelineCodecs,
    ::testing::Values(
        Codec{"Progressive", progressive, [](const rdpCodecs &c) -> const void * { return c.progressive; }},
        Codec{"RemoteFx", remotefx, [](const rdpCodecs &c) -> const void * { return c.rfx; }},
        Codec{"ClearCodec", clearcodec, [](const rdpCodecs &c) -> const void * { return c.clear; }},
        Codec{"Planar", planar, {}}),
    [](const ::testing::TestParamInfo<Codec> &info) { return std::string(info.param.name); });

TEST(PipelinePlanar, TheDecoderIsMadeForTilesAndGrowsAsFarAsTheCommandsWithinTheSurfaceReach) {
    Pipeline pipeline;
    ASSERT_TRUE(pipeline.made());
    EXPECT_EQ(pipeline.planar_size(), (rdp::DesktopSize{64, 64}));
    // A hostile server's command past the surface's edge is refused, and grows nothing.
    const Painted outside{900, 0, 300, 120, 0x3366cc};
    EXPECT_NE(pipeline.paint(outside, planar(outside)), CHANNEL_RC_OK);
    EXPECT_EQ(pipeline.planar_size(), (rdp::DesktopSize{64, 64}));
    const Painted wide{0, 0, 300, 120, 0x3366cc}, tall{400, 0, 90, 500, 0xcc8844};
    for (const Painted &area : {wide, tall}) ASSERT_EQ(pipeline.paint(area, planar(area)), CHANNEL_RC_OK);
    EXPECT_EQ(pipeline.planar_size(), (rdp::DesktopSize{490, 500}));
    pipeline.reset();
    EXPECT_EQ(pipeline.planar_size(), (rdp::DesktopSize{64, 64}));
}

}  // namespace
