#include "security/tofu.h"
#include "vnc/cert_identity.h"

namespace vnc {

CertCheck pin_store_check(std::string host, uint16_t port) {
    return [host = std::move(host), port](const CertIdentity &identity) {
        return security::tofu::verify_or_pin(host, port, identity.fingerprint, identity.subject,
                                             identity.issuer) != security::tofu::DECISION_REJECT;
    };
}

}  // namespace vnc
