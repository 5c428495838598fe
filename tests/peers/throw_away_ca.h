#pragma once

#include <filesystem>
#include <string>

namespace peers {

// A certificate authority made for one test with the openssl tool (P-256 keys, valid one day),
// kept in a directory the test owns, and the server certificates it signs.
class ThrowAwayCa {
public:
    struct Leaf {
        std::filesystem::path certificate;
        std::filesystem::path key;
        std::filesystem::path chain;  // the certificate, then the authority's, as a server sends them
    };

    // Creates "<name>.crt" and "<name>.key" in `directory`; throws when openssl fails or is missing.
    ThrowAwayCa(std::filesystem::path directory, std::string name = "ca");

    const std::filesystem::path &certificate() const { return certificate_; }

    // A server certificate "CN=<name>" with a key of its own, for `subject_alt_names` (openssl
    // syntax, e.g. "IP:127.0.0.1"), in files named after `files` (after `name` when empty: a second
    // certificate of the same name needs files of its own).
    Leaf issue(const std::string &name, const std::string &subject_alt_names, std::string files = {}) const;
    // The authority's own certificate made again, with its name and key: what a server whose
    // certificate is self-signed presents once it renews it.
    std::filesystem::path reissued(const std::string &file) const;

private:
    std::filesystem::path directory_;
    std::string subject_;
    std::filesystem::path certificate_;
    std::filesystem::path key_;
};

}  // namespace peers
