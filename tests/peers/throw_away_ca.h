#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace peers {

// A certificate authority made for one test with the openssl tool (P-256 keys, valid one day),
// kept in a directory the test owns (made where it is missing), and the certificates it signs.
class ThrowAwayCa {
public:
    struct Leaf {
        std::filesystem::path certificate;
        std::filesystem::path key;
        std::filesystem::path chain;  // the certificate, then the authority's, as a server sends them
    };

    // Creates "<name>.crt" (self-signed) and "<name>.key" in `directory`; throws when openssl fails
    // or is missing.
    ThrowAwayCa(std::filesystem::path directory, std::string name = "ca");
    // An intermediate authority, "<name>.crt" in `directory` signed by this one.
    ThrowAwayCa subordinate(std::filesystem::path directory, std::string name) const;
    // This authority, its name and its key, under a self-signed certificate of its own made again
    // in `directory` for the times given: the certificate it had before it renewed it, or the one
    // it renews it with.
    ThrowAwayCa reissued(std::filesystem::path directory, std::chrono::system_clock::time_point not_before,
                         std::chrono::system_clock::time_point not_after) const;

    const std::filesystem::path &certificate() const { return certificate_; }

    // What a server certificate is made of.
    struct LeafOptions {
        std::string subject;            // in the syntax of `openssl req -subj`, e.g. "/O=Corp"
        std::string subject_alt_names;  // in openssl's syntax, e.g. "IP:127.0.0.1"
        std::string extended_key_usage = "serverAuth";
        // Valid from now for a day unless set.
        std::optional<std::chrono::system_clock::time_point> not_before, not_after;
        std::string files;  // the files' names without extensions, each certificate its own
    };
    // A certificate with a key of its own.
    Leaf issue(const LeafOptions &options) const;
    // A server certificate "CN=<name>" for `subject_alt_names`, in files named after `files` (after
    // `name` when empty: a second certificate of the same name needs files of its own).
    Leaf issue(const std::string &name, const std::string &subject_alt_names, std::string files = {}) const;

private:
    ThrowAwayCa(std::filesystem::path directory, std::string name, const ThrowAwayCa *issuer);
    // Writes what `openssl ca` keeps for the authority `name` in its directory.
    void keep_books(const std::string &name) const;
    // Signs the request with the extensions of the file into `certificate`; `self_signed`: with the
    // request's own key and name, not as this authority's certificate.
    void sign(const std::filesystem::path &request, const std::filesystem::path &extensions,
              const std::filesystem::path &certificate,
              std::optional<std::chrono::system_clock::time_point> not_before = {},
              std::optional<std::chrono::system_clock::time_point> not_after = {},
              bool self_signed = false) const;

    std::filesystem::path directory_;
    std::string subject_;
    std::filesystem::path certificate_;
    std::filesystem::path key_;
    std::filesystem::path config_;  // for `openssl ca`, which signs what it issues
};

}  // namespace peers
