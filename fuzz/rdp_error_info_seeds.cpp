// Writes the seeds of rdp_error_info_fuzz into the folder given: a Set Error Info PDU alone and
// after another data PDU, with a one- and a two-byte length, and the Disconnect Provider Ultimatums
// of a sign-out and of the server's own end.
#include "seed_files.h"

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes share_data_pdu(uint8_t type2, const Bytes &body) {
    Bytes pdu = {0, 0, 0x17, 0x00, 0xEA, 0x03, 0xEA, 0x03, 0x01, 0x00, 0x00, 0x01, 0, 0, type2, 0, 0, 0};
    pdu.insert(pdu.end(), body.begin(), body.end());
    pdu[0] = uint8_t(pdu.size());
    return pdu;
}

Bytes slow_path(const std::vector<Bytes> &shares, bool long_length) {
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

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const Bytes logoff = share_data_pdu(0x2F, {0x0C, 0x00, 0x00, 0x00});
    const Bytes synchronize = share_data_pdu(0x1F, {0x01, 0x00, 0xEA, 0x03});
    fuzz_seeds::write_seed(argv[1], "error_info", slow_path({logoff}, false));
    fuzz_seeds::write_seed(argv[1], "error_info_long_length", slow_path({logoff}, true));
    fuzz_seeds::write_seed(argv[1], "error_info_after_synchronize", slow_path({synchronize, logoff}, false));
    fuzz_seeds::write_seed(argv[1], "ultimatum_sign_out",
                           {0x03, 0x00, 0x00, 0x09, 0x02, 0xF0, 0x80, 0x21, 0x80});
    fuzz_seeds::write_seed(argv[1], "ultimatum_server",
                           {0x03, 0x00, 0x00, 0x09, 0x02, 0xF0, 0x80, 0x20, 0x80});
    return 0;
}
