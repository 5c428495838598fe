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
    };

    // Creates "<name>.crt" and "<name>.key" in `directory`; throws when openssl fails or is missing.
    ThrowAwayCa(std::filesystem::path directory, std::string name = "ca");

    const std::filesystem::path &certificate() const { return certificate_; }

    // A server certificate for `subject_alt_names` (openssl syntax, e.g. "IP:127.0.0.1").
    Leaf issue(const std::string &name, const std::string &subject_alt_names) const;

private:
    std::filesystem::path directory_;
    std::filesystem::path certificate_;
    std::filesystem::path key_;
};

}  // namespace peers
