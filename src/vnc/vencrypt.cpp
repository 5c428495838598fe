/*
 * Settles the VeNCrypt version and an X.509 subtype with the server, then authenticates the way
 * that subtype asks. negotiate_vencrypt_subtype returns its choice once the server has
 * acknowledged it; finish_vencrypt_auth takes that choice with the TLS stream, sends the
 * credentials it calls for and reads the security result. A failed step returns at once and leaves
 * the stream part-way through the exchange.
 */
#include "vnc/vencrypt.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>

namespace vnc {
namespace {

bool offers(const std::vector<uint32_t> &offered, uint32_t v) {
    return std::find(offered.begin(), offered.end(), v) != offered.end();
}

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

}  // namespace

// The order of the tests is the order of preference. With a password alone, an offer of 260, 261
// and 262 gives 261, while 260 and 262 gives 262. X509_NONE comes last, even when there are no
// credentials.
VncResult<VencryptAuth> choose_vencrypt_subtype(const std::vector<uint32_t> &offered, bool has_username,
                                                bool has_password) {
    using namespace vencrypt_subtype;
    if (has_username && offers(offered, X509_PLAIN)) return VencryptAuth::X509Plain;
    if (has_password && offers(offered, X509_VNC)) return VencryptAuth::X509Vnc;
    if ((has_username || has_password) && offers(offered, X509_PLAIN)) return VencryptAuth::X509Plain;
    if (offers(offered, X509_VNC)) return VencryptAuth::X509Vnc;
    if (offers(offered, X509_NONE)) return VencryptAuth::X509None;
    std::string list = "[";
    for (size_t i = 0; i < offered.size(); ++i) list += (i ? ", " : "") + std::to_string(offered[i]);
    return VncError::security("server did not offer any X.509 VeNCrypt subtype (offered " + list + "])");
}

VncResult<VencryptAuth> negotiate_vencrypt_subtype(VncTransport &stream, bool has_username,
                                                   bool has_password) {
    std::array<uint8_t, 2> version{};
    VNC_TRY(stream.read_exact(version));
    if (version[0] != 0 || version[1] < 2)
        return VncError::protocol("unsupported VeNCrypt version " + std::to_string(version[0]) + "." +
                                  std::to_string(version[1]));
    const std::array<uint8_t, 2> ours = {0, 2};
    VNC_TRY(stream.write_all(ours));
    auto accepted = stream.read_u8();
    if (!accepted) return std::move(accepted).error();
    // Zero means accepted here, whereas the subtype acknowledgement below uses 1.
    if (*accepted != 0) return VncError::auth("server rejected VeNCrypt 0.2");
    auto count = stream.read_u8();
    if (!count) return std::move(count).error();
    if (*count == 0) return VncError::auth("server offered zero VeNCrypt subtypes");
    std::vector<uint32_t> offered;
    // The whole list is read before choosing, since an entry left over would be taken for the
    // acknowledgement.
    for (unsigned i = 0; i < *count; ++i) {
        auto subtype = stream.read_u32();
        if (!subtype) return std::move(subtype).error();
        offered.push_back(*subtype);
    }
    auto chosen = choose_vencrypt_subtype(offered, has_username, has_password);
    if (!chosen) return chosen;
    std::vector<uint8_t> choice;
    // Holds only while VencryptAuth numbers X509None, X509Vnc and X509Plain as 0, 1 and 2, in step
    // with 260 to 262.
    put_u32(choice, uint32_t(vencrypt_subtype::X509_NONE + unsigned(*chosen)));
    VNC_TRY(stream.write_all(choice));
    auto ack = stream.read_u8();
    if (!ack) return std::move(ack).error();
    if (*ack != 1) return VncError::auth("server rejected selected VeNCrypt subtype");
    return chosen;
}

VncResult<void> finish_vencrypt_auth(VncTransport &tls, RfbVersion version, VencryptAuth subtype,
                                     const std::string &username, const std::string &password) {
    if (subtype == VencryptAuth::X509Vnc) {
        VNC_TRY(run_vnc_auth(tls, password));
    } else if (subtype == VencryptAuth::X509Plain) {
        // Checked before anything is sent, so an oversized credential leaves no half-written
        // message.
        if (username.size() > MAX_PLAIN_CREDENTIAL || password.size() > MAX_PLAIN_CREDENTIAL)
            return VncError::protocol("VeNCrypt Plain credentials exceed 256 bytes");
        std::vector<uint8_t> buffer;
        // Reserving the full size keeps the vector from reallocating, which would leave
        // credentials in freed memory that the cleanse does not reach.
        buffer.reserve(8 + username.size() + password.size());
        // Both lengths precede both texts: "ab" and "xyz" make 2, 3, then "abxyz", 13 bytes in
        // all.
        put_u32(buffer, uint32_t(username.size()));
        put_u32(buffer, uint32_t(password.size()));
        buffer.insert(buffer.end(), username.begin(), username.end());
        buffer.insert(buffer.end(), password.begin(), password.end());
        // The result is looked at only after the wipe, so that a failed write clears the buffer
        // too.
        auto written = tls.write_all(buffer);
        OPENSSL_cleanse(buffer.data(), buffer.size());
        VNC_TRY(std::move(written));
        VNC_TRY(tls.flush());
    }
    // X509None sends nothing and comes straight here.
    return read_security_result(tls, version);
}

}  // namespace vnc
