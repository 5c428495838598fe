// The client side of the handshake against arbitrary server bytes, and certificate names.
#include "vnc/cert_identity.h"
#include "vnc/handshake.h"
#include "vnc/vencrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    (void)vnc::extract_cert_identity({data, size});
    vnc::MemoryStream in({data, data + size});
    vnc::VncConfig config;
    // The last byte picks the mode but also stays in the stream, where the handshake may read it.
    // The size check keeps empty input from indexing before the data.
    config.standard = size > 0 && (data[size - 1] & 1);
    config.username = "user";
    auto version = vnc::negotiate_version(in);
    if (!version) return 0;
    auto security = vnc::negotiate_security(in, *version, config, "password");
    if (!security) return 0;
    // No TLS runs here: the bytes after the subtype are read from the same stream.
    if (security->vencrypt && !vnc::finish_vencrypt_auth(in, *version, security->subtype, "user", "password"))
        return 0;
    (void)vnc::initialize_session(in, config);
    return 0;
}
