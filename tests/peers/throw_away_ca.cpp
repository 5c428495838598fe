#include "peers/throw_away_ca.h"

#include "peers/process.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace peers {
namespace {

void openssl(const std::vector<std::string> &arguments) {
    const std::string program = find_program("openssl");
    if (program.empty()) throw std::runtime_error("the openssl tool is not installed");
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output;
    if (run(argv, &output) != 0) throw std::runtime_error("openssl failed: " + output);
}

}  // namespace

ThrowAwayCa::ThrowAwayCa(std::filesystem::path directory, std::string name)
    : directory_(std::move(directory)),
      subject_("/CN=Throw-away test CA " + name),
      certificate_(directory_ / (name + ".crt")),
      key_(directory_ / (name + ".key")) {
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
             "1", "-subj", subject_, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign", "-keyout", key_.string(), "-out",
             certificate_.string()});
}

std::filesystem::path ThrowAwayCa::reissued(const std::string &file) const {
    const auto certificate = directory_ / file;
    openssl({"req", "-x509", "-key", key_.string(), "-days", "1", "-subj", subject_, "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out",
             certificate.string()});
    return certificate;
}

ThrowAwayCa::Leaf ThrowAwayCa::issue(const std::string &name, const std::string &subject_alt_names,
                                     std::string files) const {
    if (files.empty()) files = name;
    Leaf leaf{directory_ / (files + ".crt"), directory_ / (files + ".key"),
              directory_ / (files + ".chain.pem")};
    const auto request = directory_ / (files + ".csr");
    const auto extensions = directory_ / (files + ".ext");
    std::ofstream(extensions) << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                 "extendedKeyUsage=serverAuth\nsubjectAltName="
                              << subject_alt_names << "\n";
    openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
             "/CN=" + name, "-keyout", leaf.key.string(), "-out", request.string()});
    openssl({"x509", "-req", "-in", request.string(), "-CA", certificate_.string(), "-CAkey", key_.string(),
             "-CAcreateserial", "-days", "1", "-extfile", extensions.string(), "-out",
             leaf.certificate.string()});
    std::ofstream(leaf.chain) << std::ifstream(leaf.certificate).rdbuf()
                              << std::ifstream(certificate_).rdbuf();
    return leaf;
}

}  // namespace peers
