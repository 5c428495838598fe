/*
 * Runs the openssl command line tool to build small certificate hierarchies on disk. A root signs
 * itself through `openssl req -x509`; intermediates, reissued roots and leaf certificates start as
 * a request file plus an extension file and go through sign(), which calls `openssl ca`. That
 * command works from the config and index that keep_books() writes, so an authority needs its
 * books before it signs. The objects hold only paths and a subject, so the key and certificate
 * files must stay in place while an authority is in use.
 */
#include "peers/throw_away_ca.h"

#include "peers/process.h"

#include <ctime>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace peers {
namespace {

// Collects the tool's output and puts it into the exception on a non-zero exit, so a caller that
// gets past this call can rely on the step having succeeded.
void openssl(const std::vector<std::string> &arguments) {
    const std::string program = find_program("openssl");
    if (program.empty()) throw std::runtime_error("the openssl tool is not installed");
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output;
    if (run(argv, &output) != 0) throw std::runtime_error("openssl failed: " + output);
}

// A new P-256 key into `key`, and a request for a certificate of `subject` with it into `request`.
void new_key_and_request(const std::string &subject, const std::filesystem::path &key,
                         const std::filesystem::path &request) {
    // -nodes leaves the key without a passphrase, so later signing runs need no prompt.
    openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
             subject, "-keyout", key.string(), "-out", request.string()});
}

// A request for a certificate of `subject` with the key of `key`.
void request_with_key(const std::string &subject, const std::filesystem::path &key,
                      const std::filesystem::path &request) {
    openssl({"req", "-new", "-key", key.string(), "-subj", subject, "-out", request.string()});
}

// Each string is valid both as an -addext argument and as a line of an extension file, so
// self-signed roots and authorities that go through sign() carry the same extensions.
constexpr const char *CA_CONSTRAINTS = "basicConstraints=critical,CA:TRUE";
constexpr const char *CA_KEY_USAGE = "keyUsage=critical,keyCertSign,cRLSign";

void write_authority_extensions(const std::filesystem::path &extensions) {
    std::ofstream(extensions) << CA_CONSTRAINTS << "\n" << CA_KEY_USAGE << "\n";
}

// The time in the form `openssl ca` takes, in UTC.
std::string asn1_time(std::chrono::system_clock::time_point time) {
    // For example, 86399 seconds after the epoch becomes "19700101235959Z". gmtime_r rather than
    // local time is what makes the trailing Z true.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
    return text;
}

}  // namespace

ThrowAwayCa::ThrowAwayCa(std::filesystem::path directory, std::string name)
    : ThrowAwayCa(std::move(directory), std::move(name), nullptr) {}

// The initialisers build on the member directory_, as the parameter has been moved from by then;
// directory_ must therefore stay the first member declared.
ThrowAwayCa::ThrowAwayCa(std::filesystem::path directory, std::string name, const ThrowAwayCa *issuer)
    : directory_(std::move(directory)),
      subject_("/CN=Throw-away test CA " + name),
      certificate_(directory_ / (name + ".crt")),
      key_(directory_ / (name + ".key")),
      config_(directory_ / (name + ".cnf")) {
    std::filesystem::create_directories(directory_);
    if (issuer) {
        const auto request = directory_ / (name + ".csr");
        const auto extensions = directory_ / (name + ".ext");
        write_authority_extensions(extensions);
        new_key_and_request(subject_, key_, request);
        // The issuer signs with its own key, config and index; only the resulting certificate
        // lands among this authority's files. No times are passed, so it is valid for one day.
        issuer->sign(request, extensions, certificate_);
    } else {
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-days", "1", "-subj", subject_, "-addext", CA_CONSTRAINTS, "-addext", CA_KEY_USAGE,
                 "-keyout", key_.string(), "-out", certificate_.string()});
    }
    // Comes last because making this authority's own certificate does not use its books, only the
    // issuer's.
    keep_books(name);
}

void ThrowAwayCa::keep_books(const std::string &name) const {
    // What `openssl ca` keeps: the certificates it issued, and the subjects as they are asked for.
    const auto issued = directory_ / (name + ".issued");
    std::filesystem::create_directories(issued);
    // `openssl ca` needs its database file to exist; an empty one means nothing has been issued
    // yet. Opening it this way also empties an index already there.
    std::ofstream(directory_ / (name + ".index"));
    // unique_subject = no lets one subject be certified repeatedly, and preserve = yes keeps the
    // subject's fields and their order as requested. The serial file is not created, since sign()
    // passes -rand_serial.
    std::ofstream(config_) << "[ca]\ndefault_ca = own\n[own]\ndatabase = "
                           << (directory_ / (name + ".index")).string()
                           << "\nnew_certs_dir = " << issued.string()
                           << "\nserial = " << (directory_ / (name + ".serial")).string()
                           << "\ndefault_md = sha256\nunique_subject = no\npreserve = yes\npolicy = any\n"
                              "[any]\ncountryName = optional\norganizationName = optional\n"
                              "organizationalUnitName = optional\ncommonName = optional\n";
}

// The issuer is used only during construction and no pointer to it is kept, so the result may
// outlive this object.
ThrowAwayCa ThrowAwayCa::subordinate(std::filesystem::path directory, std::string name) const {
    return ThrowAwayCa(std::move(directory), std::move(name), this);
}

// The copy keeps key_ pointing at the original key file, which must remain there. The file names
// repeat too, so `directory` has to differ from the present one, or the old certificate and index
// would be overwritten.
ThrowAwayCa ThrowAwayCa::reissued(std::filesystem::path directory,
                                  std::chrono::system_clock::time_point not_before,
                                  std::chrono::system_clock::time_point not_after) const {
    const std::string name = certificate_.stem().string();
    ThrowAwayCa again(*this);
    again.directory_ = std::move(directory);
    again.certificate_ = again.directory_ / (name + ".crt");
    again.config_ = again.directory_ / (name + ".cnf");
    std::filesystem::create_directories(again.directory_);
    // Has to precede sign(), which here runs on the copy and reads the copy's new config.
    again.keep_books(name);
    const auto request = again.directory_ / (name + ".csr");
    const auto extensions = again.directory_ / (name + ".ext");
    write_authority_extensions(extensions);
    request_with_key(subject_, key_, request);
    again.sign(request, extensions, again.certificate_, not_before, not_after, true);
    return again;
}

void ThrowAwayCa::sign(const std::filesystem::path &request, const std::filesystem::path &extensions,
                       const std::filesystem::path &certificate,
                       std::optional<std::chrono::system_clock::time_point> not_before,
                       std::optional<std::chrono::system_clock::time_point> not_after,
                       bool self_signed) const {
    std::vector<std::string> arguments = {
        "ca",      "-batch",         "-config", config_.string(),     "-keyfile", key_.string(),
        "-in",     request.string(), "-out",    certificate.string(), "-extfile", extensions.string(),
        "-notext", "-rand_serial"};
    // -selfsign requires the request to be signed with the key given as -keyfile, which holds in
    // reissued() because both use key_. The authority's certificate does not exist yet at that
    // point, so -cert could not name it.
    if (self_signed)
        arguments.push_back("-selfsign");
    else
        arguments.insert(arguments.end(), {"-cert", certificate_.string()});
    if (not_before) arguments.insert(arguments.end(), {"-startdate", asn1_time(*not_before)});
    // The config sets no default_days, so `openssl ca` must be given either an end date or a
    // number of days.
    if (not_after)
        arguments.insert(arguments.end(), {"-enddate", asn1_time(*not_after)});
    else
        arguments.insert(arguments.end(), {"-days", "1"});
    openssl(arguments);
}

// The files go into the authority's own directory, so options.files must differ from the
// authority's name: "ca" under the default authority would replace its ca.crt and ca.key.
ThrowAwayCa::Leaf ThrowAwayCa::issue(const LeafOptions &options) const {
    Leaf leaf{directory_ / (options.files + ".crt"), directory_ / (options.files + ".key"),
              directory_ / (options.files + ".chain.pem")};
    const auto request = directory_ / (options.files + ".csr");
    const auto extensions = directory_ / (options.files + ".ext");
    // The extensions are passed in a file because the config does not enable copying them from a
    // request; alternative names placed in the request would be dropped.
    std::ofstream(extensions) << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                 "extendedKeyUsage="
                              << options.extended_key_usage
                              << "\nsubjectAltName=" << options.subject_alt_names << "\n";
    new_key_and_request(options.subject, leaf.key, request);
    sign(request, extensions, leaf.certificate, options.not_before, options.not_after);
    // Needs the signed certificate, so it follows sign(). For an intermediate authority, the chain
    // holds the leaf and the intermediate but not the root above it.
    std::ofstream(leaf.chain) << std::ifstream(leaf.certificate).rdbuf()
                              << std::ifstream(certificate_).rdbuf();
    return leaf;
}

ThrowAwayCa::Leaf ThrowAwayCa::issue(const std::string &name, const std::string &subject_alt_names,
                                     std::string files) const {
    // With name "localhost" and no `files`, the subject is "/CN=localhost" and the files are
    // localhost.crt, localhost.key and localhost.chain.pem. Usage and validity keep the
    // LeafOptions defaults.
    return issue({.subject = "/CN=" + name,
                  .subject_alt_names = subject_alt_names,
                  .files = files.empty() ? name : std::move(files)});
}

}  // namespace peers
