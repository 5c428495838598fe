// Writes the seeds of rdp_error_info_fuzz into the folder given: a Set Error Info PDU alone and
// after another data PDU, with a one- and a two-byte length, and the Disconnect Provider Ultimatums
// of a sign-out and of the server's own end.
#include "error_info_pdus.h"
#include "seed_files.h"

int main(int argc, char **argv) {
    using namespace error_info_pdus;
    if (argc != 2) return 2;
    fuzz_seeds::write_seed(argv[1], "error_info", slow_path({LOGOFF_BY_USER}));
    fuzz_seeds::write_seed(argv[1], "error_info_long_length", slow_path({LOGOFF_BY_USER}, true));
    fuzz_seeds::write_seed(argv[1], "error_info_after_synchronize", slow_path({SYNCHRONIZE, LOGOFF_BY_USER}));
    fuzz_seeds::write_seed(argv[1], "ultimatum_sign_out", ULTIMATUM_SIGN_OUT);
    fuzz_seeds::write_seed(argv[1], "ultimatum_server", ULTIMATUM_OF_THE_SERVER);
    return 0;
}
