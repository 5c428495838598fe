/*
 * Makes a set of server certificates that differ from each other in one respect, such as validity,
 * host name, usage or issuer, so that a test can swap one for another. All go through issue(),
 * which gives them the same subject, and their times are reckoned back or forward from the moment
 * of making.
 */
#include "peers/site_certificates.h"

#include <chrono>

namespace peers {
namespace {

using std::chrono::hours;
constexpr hours DAY(24);
constexpr hours YEAR = 365 * DAY;

}  // namespace

// The subject and file name given here replace those in the options; the address is only filled in
// when empty.
ThrowAwayCa::Leaf SiteCertificates::issue(const ThrowAwayCa &authority, const std::string &files,
                                          ThrowAwayCa::LeafOptions options) {
    options.subject = "/O=Corp";
    if (options.subject_alt_names.empty()) options.subject_alt_names = "IP:127.0.0.1";
    options.files = files;
    return authority.issue(options);
}

// Members are initialised in the order of their declaration, so the authorities must stay declared
// before the leaves they sign. ca_then starts two days before the three-year mark, so first_then,
// one day before it, falls within its validity.
SiteCertificates::SiteCertificates(const std::filesystem::path &directory)
    : ca(directory / "ca", "corp"),
      forger(directory / "forger", "corp"),
      ca_then(ca.reissued(directory / "ca-then", std::chrono::system_clock::now() - 3 * YEAR - 2 * DAY,
                          std::chrono::system_clock::now() - YEAR)),
      first(issue(ca, "first", {.not_before = std::chrono::system_clock::now() - 3 * YEAR})),
      renewed(issue(ca, "renewed", {.not_before = std::chrono::system_clock::now() - 2 * DAY})),
      renewed_again(issue(ca, "renewed-again", {.not_before = std::chrono::system_clock::now() - DAY})),
      other_host(issue(ca, "other-host", {.subject_alt_names = "DNS:other-server"})),
      expired(issue(ca, "expired",
                    {.not_before = std::chrono::system_clock::now() - 2 * YEAR,
                     .not_after = std::chrono::system_clock::now() - YEAR})),
      not_yet_valid(issue(ca, "not-yet-valid",
                          {.not_before = std::chrono::system_clock::now() + YEAR,
                           .not_after = std::chrono::system_clock::now() + 2 * YEAR})),
      client_only(issue(ca, "client-only", {.extended_key_usage = "clientAuth"})),
      forged(issue(forger, "forged")),
      first_then(
          issue(ca_then, "first-then", {.not_before = std::chrono::system_clock::now() - 3 * YEAR - DAY})) {}

}  // namespace peers
