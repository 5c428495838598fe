#include "rdp/freerdp_library.h"

#include <freerdp/version.h>

namespace rdp {

common::OnDemandLibrary &freerdp_library() {
    // The client library; FreeRDP's core and WinPR come with it as its dependencies.
    static constinit common::OnDemandLibrary FREERDP("libfreerdp-client" FREERDP_API_VERSION
                                                     ".so." FREERDP_API_VERSION);
    return FREERDP;
}

}  // namespace rdp
