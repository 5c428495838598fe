#include "rdp/error_info_pdu.h"

#include "error_info_pdus.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace error_info_pdus;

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
        {"an ultimatum for a sign-out", ULTIMATUM_SIGN_OUT, 0x0C},
        {"an ultimatum of the server's", ULTIMATUM_OF_THE_SERVER, 0x01},
        {"compressed", slow_path({share_data_pdu(0x2F, {0x0C, 0, 0, 0}, 0x20)}), std::nullopt},
        {"cut short", cut, std::nullopt},
        {"a flow PDU", flow, std::nullopt},
        {"fast-path", {0x00, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(rdp::error_info_of(c.pdu), c.code) << c.what;
}

}  // namespace
