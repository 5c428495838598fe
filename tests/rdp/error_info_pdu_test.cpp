#include "rdp/error_info_pdu.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A Share Control PDU of the data type: its share data header with `type2`, then `body`.
Bytes share_data_pdu(uint8_t type2, const Bytes &body, uint8_t compression = 0) {
    // The total length (filled in below), the type and the source.
    Bytes pdu = {0, 0, 0x17, 0x00, 0xEA, 0x03};
    // The share id, padding, stream id, uncompressed length, type2, compression, compressed length.
    const Bytes header = {0xEA, 0x03, 0x01, 0x00, 0x00, 0x01, 0, 0, type2, compression, 0, 0};
    pdu.insert(pdu.end(), header.begin(), header.end());
    pdu.insert(pdu.end(), body.begin(), body.end());
    pdu[0] = uint8_t(pdu.size());
    return pdu;
}

const Bytes LOGOFF_BY_USER = share_data_pdu(0x2F, {0x0C, 0x00, 0x00, 0x00});
const Bytes SYNCHRONIZE = share_data_pdu(0x1F, {0x01, 0x00, 0xEA, 0x03});

// Share Control PDUs in a Send Data Indication on the I/O channel, as the server sends them,
// with a one- or a two-byte length.
Bytes slow_path(const std::vector<Bytes> &shares, bool long_length = false) {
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

// Why the server ends the session, as its Set Error Info PDU or its Disconnect Provider Ultimatum
// says, and nothing from any other PDU or from one cut short.
TEST(ErrorInfoOf, TheServersReasonAndNothingElse) {
    Bytes cut = slow_path({LOGOFF_BY_USER});
    cut.pop_back();
    cut[3] -= 1;
    Bytes flow = slow_path({SYNCHRONIZE});
    flow[14] = 0x00;
    flow[15] = 0x80;
    const struct {
        const char *what;
        Bytes pdu;
        std::optional<uint32_t> code;
    } cases[] = {
        {"a sign-out", slow_path({LOGOFF_BY_USER}), 0x0C},
        {"with a two-byte length", slow_path({LOGOFF_BY_USER}, true), 0x0C},
        {"after another PDU in the same", slow_path({SYNCHRONIZE, LOGOFF_BY_USER}), 0x0C},
        {"another data PDU", slow_path({SYNCHRONIZE}), std::nullopt},
        {"an ultimatum for a sign-out", {0x03, 0x00, 0x00, 0x09, 0x02, 0xF0, 0x80, 0x21, 0x80}, 0x0C},
        {"an ultimatum of the server's", {0x03, 0x00, 0x00, 0x09, 0x02, 0xF0, 0x80, 0x20, 0x80}, 0x01},
        {"compressed", slow_path({share_data_pdu(0x2F, {0x0C, 0, 0, 0}, 0x20)}), std::nullopt},
        {"cut short", cut, std::nullopt},
        {"a flow PDU", flow, std::nullopt},
        {"fast-path", {0x00, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(rdp::error_info_of(c.pdu), c.code) << c.what;
}

}  // namespace
