#pragma once

#include <filesystem>
#include <string>

#include "peers/throw_away_ca.h"

namespace peers {

// What a site's certificate authority issues its servers, all of one generic subject ("O=Corp"),
// each for the address 127.0.0.1 unless its name says otherwise, and what a forger makes with an
// authority of the same name. The first certificate became valid three years ago, renewed and
// renewed_again two days and one day ago; the others became valid when they were made, but for
// those of their own times, which are all later than the first's, and the first the authority issued
// under its certificate of then, a day earlier.
struct SiteCertificates {
    // Makes them in `directory`, which the caller owns.
    explicit SiteCertificates(const std::filesystem::path &directory);
    // A certificate as the site's authority issues them, by `authority`, in files named after
    // `files`: of the site's subject, for 127.0.0.1 unless `options` name other addresses.
    static ThrowAwayCa::Leaf issue(const ThrowAwayCa &authority, const std::string &files,
                                   ThrowAwayCa::LeafOptions options = {});

    ThrowAwayCa ca, forger;
    // The authority's name and key under the certificate it had before it renewed it (`ca`): valid
    // from three years ago to a year ago.
    ThrowAwayCa ca_then;
    ThrowAwayCa::Leaf first, renewed, renewed_again;
    ThrowAwayCa::Leaf other_host;     // for the name "other-server" only
    ThrowAwayCa::Leaf expired;        // valid for a year that ended a year ago
    ThrowAwayCa::Leaf not_yet_valid;  // valid from a year from now
    ThrowAwayCa::Leaf client_only;    // for TLS clients only
    ThrowAwayCa::Leaf forged;         // by the forger
    ThrowAwayCa::Leaf first_then;     // by ca_then, a day before the first
};

}  // namespace peers
