// What an RDP server sent before it closed, read for the reason it gave: any bytes, as one PDU.
#include "rdp/error_info_pdu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    rdp::error_info_of({data, size});
    return 0;
}
