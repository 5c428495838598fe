/*
 * Reads the subject and issuer names out of a DER-encoded X.509 certificate and computes its
 * SHA-256 fingerprint. read_der_tlv takes one element off the front of a byte span; the other
 * parsers call it on an element's contents to go a level deeper and on its rest to reach the next
 * element. A broken certificate structure gives nullopt, while a name without usable text still
 * gets an identifier made from its digest.
 */
#include "vnc/cert_identity.h"

#include <openssl/sha.h>

#include <array>
#include <limits>

#include "common/peer_text.h"

namespace vnc {
namespace {

std::array<uint8_t, SHA256_DIGEST_LENGTH> sha256(std::span<const uint8_t> bytes) {
    std::array<uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

// Attribute types under 2.5.4 are encoded as 55 04 and one more byte, as the first byte is 2 * 40
// + 5 = 0x55. So 55 04 03 gives "CN", and 55 04 05, which is not in the table, gives
// "OID(550405)".
std::string label_of(std::span<const uint8_t> oid) {
    static constexpr struct {
        uint8_t last;
        const char *label;
    } LABELS[] = {{3, "CN"}, {6, "C"}, {7, "L"}, {8, "ST"}, {10, "O"}, {11, "OU"}};
    if (oid.size() == 3 && oid[0] == 0x55 && oid[1] == 0x04)
        for (const auto &entry : LABELS)
            if (oid[2] == entry.last) return entry.label;
    return "OID(" + hex_prefix(oid) + ")";
}

}  // namespace

std::optional<DerElement> read_der_tlv(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    const uint8_t tag = bytes[0];
    size_t length = bytes[1], header = 2;
    // From 0x80 on, the low bits count the length bytes that follow, high byte first: 82 01 0A
    // means two bytes, a length of 0x010A = 266 and a header of 4. A count of 0 is the indefinite
    // form, which DER does not allow.
    if (length >= 0x80) {
        const size_t count = length - 0x80;
        if (count == 0 || count > 4 || bytes.size() < 2 + count) return std::nullopt;
        length = 0;
        for (size_t i = 0; i < count; ++i) length = length << 8 | bytes[2 + i];
        header += count;
    }
    // The checks above ensure that header is at most the size, so the subtraction cannot wrap,
    // whereas header + length could overflow where size_t is 32 bits.
    if (bytes.size() - header < length) return std::nullopt;
    return DerElement{tag, bytes.subspan(header, length), bytes.subspan(header + length)};
}

std::string hex_prefix(std::span<const uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : bytes) {
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

std::string sha256_fingerprint(std::span<const uint8_t> der) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (const uint8_t b : sha256(der)) {
        if (!out.empty()) out += ':';
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

std::string format_x509_name(std::span<const uint8_t> name_contents) {
    std::string out;
    // A name is a sequence of SETs, each holding attributes made of an OID and a value. Elements
    // with another tag are skipped, and reading stops at the first malformed one, keeping the text
    // gathered so far.
    for (auto set = read_der_tlv(name_contents); set; set = read_der_tlv(set->rest)) {
        if (set->tag != 0x31) continue;
        for (auto attribute = read_der_tlv(set->contents); attribute;
             attribute = read_der_tlv(attribute->rest)) {
            if (attribute->tag != 0x30) continue;
            const auto oid = read_der_tlv(attribute->contents);
            if (!oid || oid->tag != 0x06) continue;
            const auto value = read_der_tlv(oid->rest);
            if (!value) continue;
            // Whole: the pin store compares the names it keeps, and the window cuts what it shows.
            const std::string text = common::peer_text(
                {reinterpret_cast<const char *>(value->contents.data()), value->contents.size()},
                std::numeric_limits<size_t>::max());
            if (text.empty()) continue;
            if (!out.empty()) out += ", ";
            out += label_of(oid->contents) + "=" + text;
        }
    }
    // A name that yields no text, an empty one included, is shown by the first 8 digest bytes as
    // 16 hex digits, so that such names can still be told apart.
    if (!out.empty()) return out;
    const auto digest = sha256(name_contents);
    return "DER-SHA256:" + hex_prefix({digest.data(), 8});
}

std::optional<CertIdentity> extract_cert_identity(std::span<const uint8_t> der) {
    if (der.empty()) return std::nullopt;
    const auto certificate = read_der_tlv(der);
    if (!certificate || certificate->tag != 0x30) return std::nullopt;
    const auto tbs = read_der_tlv(certificate->contents);
    if (!tbs || tbs->tag != 0x30) return std::nullopt;
    auto field = read_der_tlv(tbs->contents);
    // The version field, tag A0, is optional and absent from version 1 certificates, in which the
    // serial number comes first.
    if (field && field->tag == 0xA0) field = read_der_tlv(field->rest);
    if (!field || field->tag != 0x02) return std::nullopt;  // serial number
    // The position gives the meaning: index 1 is the issuer and index 3 the subject. The other two
    // are read only to step past them.
    std::optional<DerElement> sequences[4];
    std::span<const uint8_t> rest = field->rest;
    for (auto &element : sequences) {  // signature algorithm, issuer, validity, subject
        element = read_der_tlv(rest);
        if (!element || element->tag != 0x30) return std::nullopt;
        rest = element->rest;
    }
    // The fingerprint covers all the bytes of der, not just the fields read above.
    return CertIdentity{sha256_fingerprint(der), format_x509_name(sequences[3]->contents),
                        format_x509_name(sequences[1]->contents)};
}

}  // namespace vnc
