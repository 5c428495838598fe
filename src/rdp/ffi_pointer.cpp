/*
 * Converts the cursors FreeRDP receives to RGBA images and hands them to the program.
 * ffi_register_pointer gives FreeRDP a prototype with the hooks: New converts and stores the
 * image, Set passes it to the callback slot, and Free releases it. An empty slot makes a hook
 * succeed without effect.
 */
#include "rdp/ffi.h"
#include "rdp/ffi_slots.h"
#include "rdp/types.h"

#include <freerdp/codec/color.h>
#include <freerdp/graphics.h>

#include <cstdlib>

namespace {

using namespace rdp::ffi;

// FreeRDP's pointer record extended by the converted image; FreeRDP allocates `size` bytes.
struct TervikPointer {
    // Has to stay the first member, because the hooks cast FreeRDP's rdpPointer to this type.
    rdpPointer pointer;
    BYTE *rgba;
    UINT32 rgba_width;
    UINT32 rgba_height;
};

bool plausible_side(UINT32 side) { return side >= 1 && side <= rdp::MAX_POINTER_SIDE; }

BOOL ffi_pointer_new(rdpContext *context, rdpPointer *pointer) {
    if (!context || !pointer) return FALSE;
    auto *record = reinterpret_cast<TervikPointer *>(pointer);
    record->rgba = nullptr;
    record->rgba_width = 0;
    record->rgba_height = 0;
    if (!plausible_side(pointer->width) || !plausible_side(pointer->height)) {
        ffi_log(spdlog::level::warn, "pointer_new: rejecting implausible cursor size %ux%u", pointer->width,
                pointer->height);
        // Reports success with no image stored: the session goes on, and ffi_pointer_set later
        // skips this cursor. A failed conversion below ends the same way.
        return TRUE;
    }
    // Widened to size_t before multiplying, with 4 bytes for each pixel: a 32x32 cursor takes 4096
    // bytes.
    size_t bytes = size_t(pointer->width) * pointer->height * 4;
    auto *rgba = static_cast<BYTE *>(std::calloc(bytes, 1));
    if (!rgba) return FALSE;
    const gdiPalette *palette = context->gdi ? &context->gdi->palette : nullptr;
    if (!freerdp_image_copy_from_pointer_data(
            rgba, PIXEL_FORMAT_RGBA32, 0, 0, 0, pointer->width, pointer->height, pointer->xorMaskData,
            pointer->lengthXorMask, pointer->andMaskData, pointer->lengthAndMask, pointer->xorBpp, palette)) {
        ffi_log(spdlog::level::warn, "pointer_new: freerdp_image_copy_from_pointer_data failed");
        std::free(rgba);
        return TRUE;
    }
    // Stored only after the conversion succeeded, so a non-null image is always complete.
    record->rgba = rgba;
    record->rgba_width = pointer->width;
    record->rgba_height = pointer->height;
    return TRUE;
}

void ffi_pointer_free(rdpContext *, rdpPointer *pointer) {
    if (!pointer) return;
    auto *record = reinterpret_cast<TervikPointer *>(pointer);
    std::free(record->rgba);
    record->rgba = nullptr;
}

BOOL ffi_pointer_set(rdpContext *context, rdpPointer *pointer) {
    if (!context || !pointer) return FALSE;
    auto *record = reinterpret_cast<TervikPointer *>(pointer);
    auto callback = slots::POINTER_SET.load();
    // The callback gets the record's own buffer, which ffi_pointer_free releases, so it must copy
    // what it wants to keep.
    if (record->rgba && callback)
        callback(context, record->rgba, record->rgba_width, record->rgba_height, pointer->xPos,
                 pointer->yPos);
    return TRUE;
}

BOOL ffi_pointer_set_null(rdpContext *context) {
    if (auto callback = slots::POINTER_NULL.load()) callback(context);
    return TRUE;
}

BOOL ffi_pointer_set_default(rdpContext *context) {
    if (auto callback = slots::POINTER_DEFAULT.load()) callback(context);
    return TRUE;
}

BOOL ffi_pointer_set_position(rdpContext *, UINT32, UINT32) { return TRUE; }

}  // namespace

extern "C" void ffi_register_pointer(rdpContext *context) {
    if (!context || !context->graphics) return;
    rdpPointer prototype{};
    // FreeRDP allocates this many bytes for each cursor; with the size of a bare rdpPointer the
    // image fields would lie outside the allocation.
    prototype.size = sizeof(TervikPointer);
    prototype.New = ffi_pointer_new;
    prototype.Free = ffi_pointer_free;
    prototype.Set = ffi_pointer_set;
    prototype.SetNull = ffi_pointer_set_null;
    prototype.SetDefault = ffi_pointer_set_default;
    prototype.SetPosition = ffi_pointer_set_position;
    graphics_register_pointer(context->graphics, &prototype);
}
