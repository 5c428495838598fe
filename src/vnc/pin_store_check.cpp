/*
 * Builds a certificate check bound to one host and port, which passes the presented identity to
 * verify_or_pin and accepts every decision except DECISION_REJECT.
 */
#include "security/tofu.h"
#include "vnc/cert_identity.h"

namespace vnc {

CertCheck pin_store_check(std::string host, uint16_t port) {
    return [host = std::move(host), port](const CertIdentity &identity) {
        const security::tofu::PresentedCert cert{identity.fingerprint, identity.subject, identity.issuer,
                                                 identity.chain};
        return security::tofu::verify_or_pin(host, port, cert) != security::tofu::DECISION_REJECT;
    };
}

}  // namespace vnc
