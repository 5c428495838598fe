#include "rdp/error_info_pdu.h"

#include <freerdp/error.h>

#include <cstddef>

namespace rdp {
namespace {

constexpr uint8_t TPKT_VERSION = 3;
constexpr uint8_t X224_DATA[] = {0x02, 0xF0, 0x80};
constexpr uint8_t MCS_SEND_DATA_INDICATION = 26 << 2;
constexpr uint8_t MCS_DISCONNECT_PROVIDER_ULTIMATUM = 8 << 2;
constexpr uint8_t REASON_USER_REQUESTED = 3;
constexpr uint16_t PDUTYPE_MASK = 0x000F;
constexpr uint16_t PDUTYPE_DATAPDU = 0x7;
constexpr uint16_t FLOW_PDU_MARKER = 0x8000;
constexpr uint8_t PDUTYPE2_SET_ERROR_INFO_PDU = 0x2F;
constexpr uint8_t PACKET_COMPRESSED = 0x20;

// Reads little- and big-endian fields from a span; every read past its end fails.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t left() const { return bytes_.size() - at_; }
    std::optional<uint8_t> u8() {
        if (left() < 1) return std::nullopt;
        return bytes_[at_++];
    }
    std::optional<uint16_t> u16_le() { return le(2); }
    std::optional<uint32_t> u32_le() { return le(4); }
    std::optional<uint16_t> u16_be() {
        if (left() < 2) return std::nullopt;
        const uint16_t value = uint16_t(bytes_[at_] << 8 | bytes_[at_ + 1]);
        at_ += 2;
        return value;
    }
    bool skip(size_t count) {
        if (left() < count) return false;
        at_ += count;
        return true;
    }
    // The next `count` bytes as a reader of their own.
    std::optional<Reader> take(size_t count) {
        if (left() < count) return std::nullopt;
        Reader part(bytes_.subspan(at_, count));
        at_ += count;
        return part;
    }

private:
    std::optional<uint32_t> le(size_t width) {
        if (left() < width) return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i) value |= uint32_t(bytes_[at_ + i]) << (8 * i);
        at_ += width;
        return value;
    }

    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// The first byte of the MCS PDU after the TPKT and X.224 headers.
std::optional<uint8_t> mcs_choice(Reader &pdu) {
    const auto version = pdu.u8();
    if (!version || *version != TPKT_VERSION || !pdu.skip(1)) return std::nullopt;
    const auto length = pdu.u16_be();
    if (!length || *length != pdu.left() + 4) return std::nullopt;
    for (const uint8_t expected : X224_DATA)
        if (pdu.u8() != expected) return std::nullopt;
    return pdu.u8();
}

// The user data of an MCS Send Data Indication, after its first byte.
std::optional<Reader> send_data_user_data(Reader &pdu) {
    // The initiator, the channel, and the priority and segmentation byte.
    if (!pdu.skip(5)) return std::nullopt;
    const auto first = pdu.u8();
    if (!first) return std::nullopt;
    size_t data_length = *first;
    if (*first & 0x80) {
        const auto second = pdu.u8();
        if (!second) return std::nullopt;
        data_length = size_t(*first & 0x7F) << 8 | *second;
    }
    return pdu.take(data_length);
}

// The errorInfo of one Share Control PDU, when it is a Set Error Info PDU.
std::optional<uint32_t> error_info_in_share_pdu(Reader share) {
    const auto type = share.u16_le();
    if (!type || (*type & PDUTYPE_MASK) != PDUTYPE_DATAPDU || !share.skip(2)) return std::nullopt;
    // The share id, padding, stream id and uncompressed length.
    if (!share.skip(8)) return std::nullopt;
    const auto type2 = share.u8();
    const auto compression = share.u8();
    if (!type2 || !compression || *type2 != PDUTYPE2_SET_ERROR_INFO_PDU ||
        (*compression & PACKET_COMPRESSED) || !share.skip(2))
        return std::nullopt;
    return share.u32_le();
}

}  // namespace

std::optional<uint32_t> error_info_of(std::span<const uint8_t> pdu) {
    Reader reader(pdu);
    const auto choice = mcs_choice(reader);
    if (!choice) return std::nullopt;
    if ((*choice & 0xFC) == MCS_DISCONNECT_PROVIDER_ULTIMATUM) {
        // The reason's three bits straddle the two bytes.
        const auto next = reader.u8();
        if (!next) return std::nullopt;
        const uint8_t reason = uint8_t((*choice & 0x03) << 1 | *next >> 7);
        return reason == REASON_USER_REQUESTED ? ERRINFO_LOGOFF_BY_USER : ERRINFO_RPC_INITIATED_DISCONNECT;
    }
    if ((*choice & 0xFC) != MCS_SEND_DATA_INDICATION) return std::nullopt;
    auto data = send_data_user_data(reader);
    if (!data) return std::nullopt;
    // One MCS PDU may carry several Share Control PDUs, each with its total length first.
    while (data->left() >= 2) {
        const auto total = data->u16_le();
        if (!total || *total == FLOW_PDU_MARKER || *total < 2) return std::nullopt;
        auto share = data->take(*total - 2u);
        if (!share) return std::nullopt;
        if (const auto code = error_info_in_share_pdu(*share)) return code;
    }
    return std::nullopt;
}

}  // namespace rdp
