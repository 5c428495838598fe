/*
 * Checks how a certificate is reduced to a subject, an issuer and a fingerprint, from single DER
 * elements up to a whole certificate. The small inputs are built by hand: one helper puts a tag
 * and a length before some bytes, and another nests such elements into one attribute of a name.
 * The whole certificate comes from the openssl tool, and the result is compared with what the same
 * tool prints for it. A last table covers the server name derived from a host for TLS.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

#include "peers/process.h"
#include "vnc/cert_identity.h"
#include "vnc/tls_stream.h"
#include "wire.h"

using namespace vnc;
using vnc_test::Wire;

namespace {

// Contents below 128 bytes get a one-byte length, longer ones 0x82 and two bytes, high byte first:
// 300 becomes 82 01 2C. Two bytes hold at most 65535, so contents must not be longer than that.
Wire tlv(uint8_t tag, const std::vector<uint8_t> &contents) {
    Wire w;
    w.u8(tag);
    if (contents.size() < 0x80)
        w.u8(unsigned(contents.size()));
    else
        w.u8(0x82).u16(unsigned(contents.size()));
    return w.raw(contents);
}

// Nests the OID (tag 0x06) and the value in a SEQUENCE (0x30) and that in a SET (0x31), the shape
// of one part of an X.509 name. The default tag 0x0C is UTF8String.
std::vector<uint8_t> attribute(const std::vector<uint8_t> &oid, const std::string &value,
                               uint8_t tag = 0x0C) {
    const Wire sequence = Wire{}.raw(tlv(0x06, oid).bytes).raw(tlv(tag, {value.begin(), value.end()}).bytes);
    return tlv(0x31, tlv(0x30, sequence.bytes).bytes).bytes;
}

const std::vector<uint8_t> CN = {0x55, 0x04, 0x03}, C = {0x55, 0x04, 0x06}, O = {0x55, 0x04, 0x0A};

TEST(DerTlv, ReadsDefiniteLengthsOnly) {
    // The bytes after the contents must come back as the rest: 30 01 AA BB gives AA and leaves BB.
    // 0x80 is the indefinite length. The 0x85 case encodes a length of 1 with its byte present, so
    // it is refused for its five length bytes alone. The 0xFFFFFFFF case claims far more than the
    // one byte left.
    const struct {
        std::vector<uint8_t> bytes;
        bool ok;
        size_t contents, rest;
    } cases[] = {
        {{0x30, 0x01, 0xAA, 0xBB}, true, 1, 1},
        {{0x04, 0x81, 0x02, 1, 2}, true, 2, 0},
        {{0x04, 0x82, 0x00, 0x01, 9}, true, 1, 0},
        {{0x04, 0x80, 0x00, 0x00}, false, 0, 0},
        {{0x04, 0x85, 0, 0, 0, 0, 1, 9}, false, 0, 0},
        {{0x04, 0x03, 1, 2}, false, 0, 0},
        {{0x04}, false, 0, 0},
        {{0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 1}, false, 0, 0},
    };
    for (const auto &c : cases) {
        const auto element = read_der_tlv(c.bytes);
        ASSERT_EQ(bool(element), c.ok);
        if (!element) continue;
        EXPECT_EQ(element->contents.size(), c.contents);
        EXPECT_EQ(element->rest.size(), c.rest);
    }
}

TEST(X509Name, FormatsAttributesInCertificateOrder) {
    EXPECT_EQ(format_x509_name(attribute(CN, "srv")), "CN=srv");
    Wire three;
    // The control byte in the middle value vanishes without leaving a space of its own.
    three.raw(attribute(C, "DE")).raw(attribute(O, "Acme\x01 Ltd")).raw(attribute(CN, "srv"));
    EXPECT_EQ(format_x509_name(three.bytes), "C=DE, O=Acme Ltd, CN=srv");
    // An OID without a short name is shown as the hex of its encoded bytes, not in dotted form.
    const std::vector<uint8_t> email = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};
    EXPECT_EQ(format_x509_name(attribute(email, "a@b.c", 0x16)), "OID(2a864886f70d010901)=a@b.c");

    Wire empty;
    // One value is empty and the other is empty once its control bytes are gone, so no attribute
    // is left to show and a digest stands in: the 11 characters of the prefix and 16 more.
    empty.raw(attribute(CN, "")).raw(attribute(O, "\x02\x03"));
    const std::string name = format_x509_name(empty.bytes);
    EXPECT_EQ(name.rfind("DER-SHA256:", 0), 0u);
    EXPECT_EQ(name.size(), 11u + 16);
    EXPECT_EQ(format_x509_name(empty.bytes), name);

    // A malformed attribute is skipped; the walk goes on with the next SET.
    Wire damaged;
    // The inner SEQUENCE opens with tag 0x04 where the OID's 0x06 belongs.
    damaged.raw(tlv(0x31, tlv(0x30, tlv(0x04, {1}).bytes).bytes).bytes).raw(attribute(CN, "next"));
    EXPECT_EQ(format_x509_name(damaged.bytes), "CN=next");
}

// A value is cleaned as every text of a peer: a run of line breaks of any kind parts its words
// with one space, control sequences go whole, and nothing is cut.
TEST(X509Name, ValuesAreCleanedAsPeerTextAndKeptWhole) {
    // A break at the end leaves no trailing space, and the title sequence takes its text "0;x"
    // with it.
    const struct {
        std::string value, shown;
    } cases[] = {
        {"Corp\nRoot", "Corp Root"},           {"Corp\rRoot", "Corp Root"},
        {"Corp\vRoot", "Corp Root"},           {"Corp\fRoot", "Corp Root"},
        {"Corp\xC2\x85Root", "Corp Root"},      // NEL
        {"Corp\xE2\x80\xA8Root", "Corp Root"},  // line separator
        {"Corp\r\n\nRoot\n", "Corp Root"},     {"Bank\x1b[31m Ltd\x1b]0;x\x07\x01", "Bank Ltd"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_x509_name(attribute(O, c.value)), "O=" + c.shown)
            << ::testing::PrintToString(c.value);
    // 300 bytes also push all three nested lengths (300, 309 and 313) into the two-byte form.
    const std::string long_value(300, 'x');
    EXPECT_EQ(format_x509_name(attribute(CN, long_value)), "CN=" + long_value);
}

TEST(X509Name, RefusesCertificatesThatCannotBeWalked) {
    EXPECT_FALSE(extract_cert_identity({}));
    // Two nested SEQUENCEs look like the start of a certificate but hold none of its fields; the
    // next input fails on its outer tag.
    EXPECT_FALSE(extract_cert_identity(tlv(0x30, tlv(0x30, tlv(0x04, {1}).bytes).bytes).bytes));
    EXPECT_FALSE(extract_cert_identity(tlv(0x31, {}).bytes));
}

// Cuts at the first separator only, so "subject=C=XX" keeps "C=XX". Without a separator, npos + 1
// wraps to 0 and the whole text stays.
std::string trimmed_after(const std::string &text, char separator) {
    std::string out = text.substr(text.find(separator) + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Some releases of the openssl tool print "C = XX" and others "C=XX"; both must compare equal.
std::string without_spaced_equals(std::string text) {
    for (size_t at; (at = text.find(" = ")) != std::string::npos;) text.replace(at, 3, "=");
    return text;
}

TEST(CertIdentity, MatchesWhatOpensslPrints) {
    peers::TempDir dir;
    const auto cert = (dir.path() / "cert.pem").string();
    std::string output;
    ASSERT_EQ(peers::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                          "/C=XX/ST=Somewhere/O=Quintaris Test/OU=Unit/CN=srv.example", "-keyout",
                          (dir.path() / "key.pem").string(), "-out", cert},
                         &output),
              0)
        << output;
    FILE *file = std::fopen(cert.c_str(), "r");
    ASSERT_NE(file, nullptr);
    X509 *x509 = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    ASSERT_NE(x509, nullptr);
    // With a null pointer passed in, i2d_X509 allocates the buffer itself, and it has to be
    // released with OPENSSL_free. The identity is read after that, so it must own its text.
    unsigned char *der = nullptr;
    const int length = i2d_X509(x509, &der);
    const auto identity = extract_cert_identity({der, size_t(length)});
    OPENSSL_free(der);
    X509_free(x509);
    ASSERT_TRUE(identity);

    std::string fingerprint, subject, issuer;
    ASSERT_EQ(peers::run({"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", cert}, &fingerprint),
              0);
    ASSERT_EQ(peers::run({"openssl", "x509", "-noout", "-subject", "-in", cert}, &subject), 0);
    ASSERT_EQ(peers::run({"openssl", "x509", "-noout", "-issuer", "-in", cert}, &issuer), 0);
    EXPECT_EQ(identity->fingerprint, trimmed_after(fingerprint, '='));
    // 32 digest bytes of two hex digits each and 31 colons between them make 95.
    EXPECT_EQ(identity->fingerprint.size(), 95u);
    EXPECT_EQ(identity->subject, without_spaced_equals(trimmed_after(subject, '=')));
    EXPECT_EQ(identity->subject, "C=XX, ST=Somewhere, O=Quintaris Test, OU=Unit, CN=srv.example");
    EXPECT_EQ(identity->issuer, without_spaced_equals(trimmed_after(issuer, '=')));
}

TEST(TlsServerName, IsOfferedForDnsNamesOnly) {
    // An address yields an empty name, since TLS server names do not carry IP literals. Hosts that
    // are malformed or empty yield a fixed placeholder instead, while an underscore is accepted.
    const struct {
        std::string host, name;
    } cases[] = {
        {"127.0.0.1", ""},
        {"::1", ""},
        {"fe80::1:2", ""},
        {"vnc.example.org", "vnc.example.org"},
        {"desk_01", "desk_01"},
        {"bad host!", "vnc.invalid"},
        {"-lead.example", "vnc.invalid"},
        {"a..b", "vnc.invalid"},
        {"", "vnc.invalid"},
    };
    for (const auto &c : cases) EXPECT_EQ(tls_server_name(c.host), c.name) << c.host;
}

}  // namespace
