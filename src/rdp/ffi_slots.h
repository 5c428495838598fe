#pragma once

#include "rdp/ffi.h"

#include <atomic>

// The program-side callbacks that FreeRDP runs without a per-session pointer. Filled by the
// ffi_set_*_cb setters, read by the binding layer's hooks.
namespace rdp::ffi::slots {
extern std::atomic<ffi_pointer_set_fn> POINTER_SET;
extern std::atomic<ffi_pointer_context_fn> POINTER_NULL;
extern std::atomic<ffi_pointer_context_fn> POINTER_DEFAULT;
extern std::atomic<ffi_cert_verify_fn> CERT_VERIFY;
extern std::atomic<ffi_access_token_fn> ACCESS_TOKEN;
extern std::atomic<ffi_cliprdr_channel_fn> CLIPRDR_CONNECTED;
extern std::atomic<ffi_cliprdr_channel_fn> CLIPRDR_DISCONNECTED;
extern std::atomic<ffi_disp_channel_fn> DISP_CONNECTED;
extern std::atomic<ffi_gfx_channel_fn> GFX_CONNECTED;
}  // namespace rdp::ffi::slots
