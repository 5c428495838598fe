// Writes the seeds of the VNC decoder targets into the directory given, a folder for each target:
// a well-formed input for each encoding and sub-encoding at each colour depth it takes, each
// message a server sends, each way the handshake goes, and a server certificate, so that every
// run starts past the first byte of each format.
//   vnc_decoder_seeds DIR
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <turbojpeg.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/vnc/wire.h"
#include "seed_files.h"
#include "server_scripts.h"

namespace {

// The pieces of the servers' scripts (server_scripts.h).
using namespace connect_fuzz;
using vnc_test::Deflater;
using vnc_test::Wire;

// The depth codes of the targets' first byte (vnc::Depth).
constexpr unsigned TRUE32 = 0, HIGH16 = 1, LOW8 = 2;

struct Seed {
    const char *name;
    Wire bytes;
};

// The first bytes of a rectangle's input: depth, position and size.
Wire rectangle(unsigned depth, unsigned x, unsigned y, unsigned w, unsigned h) {
    return Wire{}.u8(depth).u8(x).u8(y).u8(w).u8(h);
}

// Raw, CopyRect and the pseudo-encodings; the byte after the rectangle picks the decoder.
std::vector<Seed> encodings() {
    enum Decoder { RAW, COPY_RECT, CURSOR, DESKTOP_NAME, EXTENDED_DESKTOP_SIZE };
    const auto screen = [](Wire w, uint32_t id) { return w.u32(id).u16(0).u16(0).u16(32).u16(32).u32(0); };
    return {
        {"raw-32", rectangle(TRUE32, 2, 3, 4, 2).u8(RAW).repeat(0x40, 4 * 2 * 4)},
        {"raw-16", rectangle(HIGH16, 0, 0, 3, 3).u8(RAW).repeat(0xF8, 3 * 3 * 2)},
        {"raw-8", rectangle(LOW8, 0, 0, 5, 1).u8(RAW).raw({1, 2, 3, 4, 5})},
        {"copy-rect", rectangle(TRUE32, 10, 10, 8, 8).u8(COPY_RECT).u16(0).u16(0)},
        // The cursor's side is twice the rectangle's: 4 x 4, its mask a byte a row.
        {"cursor-32",
         rectangle(TRUE32, 1, 1, 2, 2).u8(CURSOR).repeat(0x80, 4 * 4 * 4).raw({0xF0, 0x90, 0x90, 0xF0})},
        {"cursor-8",
         rectangle(LOW8, 0, 0, 5, 1).u8(CURSOR).repeat(0x07, 10 * 2).raw({0xFF, 0xC0, 0x80, 0x40})},
        {"desktop-name",
         reason(rectangle(TRUE32, 0, 0, 0, 0).u8(DESKTOP_NAME), "B\xC3\xBCro \xF0\x9F\xA6\x8A")},
        // A size eight times the rectangle's: 32 x 32, over two screens.
        {"extended-desktop-size",
         screen(screen(rectangle(TRUE32, 0, 0, 4, 4).u8(EXTENDED_DESKTOP_SIZE).u8(2).repeat(0, 3), 7), 8)},
    };
}

std::vector<uint8_t> jpeg_of(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
    tjhandle encoder = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    if (!encoder ||
        tjCompress2(encoder, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0))
        throw std::runtime_error("no JPEG from TurboJPEG");
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(encoder);
    return jpeg;
}

// Tight: fill, JPEG, and basic compression with each filter, short (raw) and long (through each
// stream, and a stream reset).
std::vector<Seed> tight() {
    const auto compressed = [](Wire w, const Wire &data) {
        Deflater deflater;
        const auto z = deflater.compress(data.bytes);
        return w.compact(z.size()).raw(z);
    };
    const auto jpeg = jpeg_of(8, 8);
    return {
        {"fill-32", rectangle(TRUE32, 0, 0, 4, 4).u8(0x80).raw({0x10, 0x20, 0x30})},
        {"fill-16", rectangle(HIGH16, 0, 0, 2, 2).u8(0x80).raw({0x00, 0xF8})},
        {"jpeg", rectangle(TRUE32, 0, 0, 8, 8).u8(0x90).compact(jpeg.size()).raw(jpeg)},
        {"copy-short-8", rectangle(LOW8, 0, 0, 11, 1).u8(0x00).repeat(0x07, 11)},
        {"copy-stream-0-32",
         compressed(rectangle(TRUE32, 0, 0, 40, 1).u8(0x00), Wire{}.repeat(0x38, 40 * 3))},
        {"copy-stream-3-reset-16",
         compressed(rectangle(HIGH16, 4, 4, 20, 2).u8(0x3F), Wire{}.repeat(0x1F, 20 * 2 * 2))},
        {"palette-two-32", rectangle(TRUE32, 0, 0, 8, 4)
                               .u8(0x40)
                               .u8(1)
                               .u8(1)
                               .raw({1, 2, 3, 4, 5, 6})
                               .raw({0xAA, 0xFF, 0x55, 0x7F})},
        {"palette-three-32", rectangle(TRUE32, 0, 0, 4, 1)
                                 .u8(0x40)
                                 .u8(1)
                                 .u8(2)
                                 .raw({10, 0, 0, 0, 20, 0, 0, 0, 30})
                                 .raw({2, 0, 2, 1})},
        {"palette-stream-1-8", compressed(rectangle(LOW8, 0, 0, 16, 2).u8(0x50).u8(1).u8(3).raw({1, 2, 3, 4}),
                                          Wire{}.repeat(3, 32))},
        {"gradient-short-32", rectangle(TRUE32, 0, 0, 1, 1).u8(0x40).u8(2).raw({7, 8, 9})},
        {"gradient-stream-2-32",
         compressed(rectangle(TRUE32, 0, 0, 8, 2).u8(0x60).u8(2), Wire{}.repeat(0x11, 8 * 2 * 3))},
    };
}

// ZRLE: the tiles of an inflated rectangle, each sub-encoding, and zlib streams of one and of two
// rectangles (the target reads its input both ways).
std::vector<Seed> zrle() {
    Wire four;
    for (uint8_t i = 1; i <= 4; ++i) four.u8(1).raw({0, 0, i});
    const auto stream = [](Wire w, const std::vector<Wire> &rectangles) {
        Deflater deflater;
        for (const Wire &tiles : rectangles) {
            const auto z = deflater.compress(tiles.bytes);
            w.u32(uint32_t(z.size())).raw(z);
        }
        return w;
    };
    Wire sixteen = rectangle(TRUE32, 0, 0, 4, 1).u8(16);
    for (uint8_t i = 0; i < 16; ++i) sixteen.raw({0, 0, uint8_t(100 + i)});
    return {
        {"raw-16", rectangle(HIGH16, 0, 0, 2, 1).u8(0).raw({0x00, 0xF8, 0x1F, 0x00})},
        {"solid-32", rectangle(TRUE32, 0, 0, 64, 64).u8(1).raw({0, 0, 0xFF})},
        {"packed-three-32", rectangle(TRUE32, 0, 0, 5, 2)
                                .u8(3)
                                .raw({0, 0, 1, 0, 0, 2, 0, 0, 3})
                                .raw({0b00011000, 0b01000000, 0b10100101, 0b00000000})},
        {"packed-sixteen-32", sixteen.raw({0xF0, 0x5A})},
        {"plain-rle-32", rectangle(TRUE32, 0, 0, 32, 32)
                             .u8(128)
                             .raw({9, 9, 9})
                             .raw({255, 255, 3})
                             .raw({8, 8, 8})
                             .u8(255)
                             .u8(254)},
        {"palette-rle-32",
         rectangle(TRUE32, 0, 0, 3, 1).u8(130).raw({0, 0, 5, 0, 0, 6}).u8(0x81).u8(1).u8(0x00)},
        {"tiles-8", rectangle(LOW8, 0, 0, 70, 2).u8(1).u8(0x07).u8(0).repeat(0x03, 6 * 2)},
        {"stream-four-tiles-32", stream(rectangle(TRUE32, 10, 5, 100, 70), {four})},
        {"stream-two-rectangles-16", stream(rectangle(HIGH16, 0, 0, 8, 8), {Wire{}.u8(1).raw({0x00, 0xF8}),
                                                                            Wire{}.u8(1).raw({0x1F, 0x00})})},
    };
}

// Server messages of 32-bit pixels, after the depth byte.
std::vector<Seed> messages() { return {{"first-updates-32", first_updates(Wire{}.u8(TRUE32))}}; }

// A self-signed server certificate in DER, named as servers name theirs.
Wire certificate() {
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *cert = X509_new();
    if (!key || !cert) throw std::runtime_error("no certificate from OpenSSL");
    X509_set_version(cert, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("vnc.example"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Büro"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    X509_EXTENSION *names =
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "DNS:vnc.example,IP:127.0.0.1,IP:::1");
    X509_add_ext(cert, names, -1);
    X509_EXTENSION_free(names);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    unsigned char *der = nullptr;
    const int size = i2d_X509(cert, &der);
    if (size <= 0) throw std::runtime_error("no DER certificate from OpenSSL");
    Wire out = Wire{}.raw({der, der + size});
    OPENSSL_free(der);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

// The handshake against each way a server answers. The last byte picks the client's mode: odd,
// None and VNC authentication; even, VeNCrypt required.
std::vector<Seed> handshake() {
    const Wire v38 = Wire{}.text("RFB 003.008\n");
    return {
        {"none-3.8", server_init(Wire(v38).u8(1).u8(1).u32(0), 16, 8, "desk")},
        {"none-3.7", server_init(Wire{}.text("RFB 003.007\n").u8(1).u8(1), 16, 8, "olds")},
        {"none-3.3", server_init(Wire{}.text("RFB 003.003\n").u32(1), 16, 8, "three")},
        {"vnc-auth-3.8", server_init(challenge(Wire(v38).u8(1).u8(2)).u32(0), 1024, 768, "desk")},
        {"vnc-auth-failed", reason(challenge(Wire(v38).u8(1).u8(2)).u32(1), "Authentication failure")},
        {"refusal", reason(Wire(v38).u8(0), "Too many security failures")},
        {"vencrypt-x509none", server_init(vencrypt(260).u32(0), 16, 8, "tls0")},
        {"vencrypt-x509plain", server_init(vencrypt(262).u32(0), 16, 8, "plain0")},
        {"certificate", certificate()},
    };
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const std::filesystem::path dir = argv[1];
    const struct {
        const char *target;
        std::vector<Seed> seeds;
    } targets[] = {
        {"vnc_encodings_fuzz", encodings()}, {"vnc_tight_fuzz", tight()},         {"vnc_zrle_fuzz", zrle()},
        {"vnc_messages_fuzz", messages()},   {"vnc_handshake_fuzz", handshake()},
    };
    for (const auto &target : targets)
        for (const Seed &seed : target.seeds)
            fuzz_seeds::write_seed(dir / target.target, seed.name, seed.bytes.bytes);
    return 0;
}
