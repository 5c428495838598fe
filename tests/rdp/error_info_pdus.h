#pragma once

#include <cstdint>
#include <vector>

// RDP PDUs as a server sends them over TLS, for the tests and the fuzz seeds of the reader of the
// reason a server gives as it ends a session.
namespace error_info_pdus {

using Bytes = std::vector<uint8_t>;

// A Share Control PDU of the data type: its share data header with `type2`, then `body`.
inline Bytes share_data_pdu(uint8_t type2, const Bytes &body, uint8_t compression = 0) {
    // The total length (filled in below), the type and the source.
    Bytes pdu = {0, 0, 0x17, 0x00, 0xEA, 0x03};
    // The share id, padding, stream id, uncompressed length, type2, compression, compressed length.
    const Bytes header = {0xEA, 0x03, 0x01, 0x00, 0x00, 0x01, 0, 0, type2, compression, 0, 0};
    pdu.insert(pdu.end(), header.begin(), header.end());
    pdu.insert(pdu.end(), body.begin(), body.end());
    pdu[0] = uint8_t(pdu.size());
    return pdu;
}

inline const Bytes LOGOFF_BY_USER = share_data_pdu(0x2F, {0x0C, 0x00, 0x00, 0x00});
inline const Bytes SYNCHRONIZE = share_data_pdu(0x1F, {0x01, 0x00, 0xEA, 0x03});
// Disconnect Provider Ultimatums: "user requested" (a sign-out) and the server's own end.
inline const Bytes ULTIMATUM_SIGN_OUT = {0x03, 0x00, 0x00, 0x09, 0x02, 0xF0, 0x80, 0x21, 0x80};
inline const Bytes ULTIMATUM_OF_THE_SERVER = {0x03, 0x00, 0x00, 0x09, 0x02, 0xF0, 0x80, 0x20, 0x80};

// Share Control PDUs in a Send Data Indication on the I/O channel, as the server sends them,
// with a one- or a two-byte length.
inline Bytes slow_path(const std::vector<Bytes> &shares, bool long_length = false) {
    Bytes data;
    for (const Bytes &share : shares) data.insert(data.end(), share.begin(), share.end());
    Bytes pdu = {0x03, 0x00, 0, 0, 0x02, 0xF0, 0x80, 0x68, 0x00, 0x01, 0x03, 0xEB, 0x70};
    if (long_length) pdu.push_back(0x80);
    pdu.push_back(uint8_t(data.size()));
    pdu.insert(pdu.end(), data.begin(), data.end());
    pdu[2] = uint8_t(pdu.size() >> 8);
    pdu[3] = uint8_t(pdu.size());
    return pdu;
}

}  // namespace error_info_pdus
