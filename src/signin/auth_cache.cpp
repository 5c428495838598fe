/*
 * Makes the PKCE pair and carries out the token request with libcurl. exchange_auth_code builds
 * the form body, runs the transfer while collect_answer gathers the reply, and passes the body of
 * a 2xx answer to parse_token_response. Other answers become an error text, from which aadsts_code
 * can take the short code that is fit for a log. The state shared between calls is the flag that
 * guards libcurl's global set-up.
 */
#include "signin/auth_cache.h"

#include "signin/identity_provider.h"
#include "signin/url_text.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <mutex>

namespace signin::auth_cache {
namespace {

constexpr long TOKEN_REQUEST_TIMEOUT_SECONDS = 30;
constexpr size_t MAX_ANSWER_BYTES = 1 << 20;

// call_once runs the global set-up a single time per process, even when sign-ins start on several
// threads at once.
void ensure_curl_initialised() {
    static std::once_flag ONCE;
    std::call_once(ONCE, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Answer {
    SecretText body;
    bool too_large = false;
};

// libcurl's write callback. Returning fewer bytes than it was given makes libcurl abort the
// transfer, and too_large records why. With 1048000 bytes held, 576 more just fit the limit and
// 577 stop the transfer.
size_t collect_answer(char *data, size_t size, size_t count, void *user) {
    auto *answer = static_cast<Answer *>(user);
    const size_t bytes = size * count;
    if (answer->body.str().size() + bytes > MAX_ANSWER_BYTES) {
        answer->too_large = true;
        return 0;
    }
    if (answer->body.str().capacity() == 0) answer->body.str().reserve(MAX_ANSWER_BYTES);
    answer->body.str().append(data, bytes);
    return bytes;
}

// Appending "code" with the value "a+b" to "scope=x" gives "scope=x&code=a%2Bb". The name is not
// encoded, so it must already be plain form text.
void append_field(std::string &body, std::string_view name, std::string_view value) {
    if (!body.empty()) body += '&';
    body += name;
    body += '=';
    body += url_text::percent_encode(value);
}

struct CurlDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string base64url(std::string_view bytes) {
    // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, plus a NUL. For 32
    // bytes that is room for 45: 44 are written, one "=" is dropped and 43 remain.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                        reinterpret_cast<const unsigned char *>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char &c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

std::string pkce_challenge(std::string_view code_verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // The hash covers the verifier's text, not the random bytes behind it, because the server
    // repeats it on the code_verifier it receives.
    SHA256(reinterpret_cast<const unsigned char *>(code_verifier.data()), code_verifier.size(),
           digest.data());
    return base64url(std::string_view(reinterpret_cast<const char *>(digest.data()), digest.size()));
}

common::Result<PkcePair> generate_pkce_pair() {
    SecretText random(std::string(32, '\0'));
    if (RAND_bytes(reinterpret_cast<unsigned char *>(random.str().data()), 32) != 1)
        return common::fail("the secure random source failed");
    PkcePair pair;
    pair.code_verifier = SecretText(base64url(random.str()));
    pair.code_challenge = pkce_challenge(pair.code_verifier.str());
    return pair;
}

common::Result<TokenResponse> parse_token_response(std::string_view body) {
    // The last argument turns exceptions off: bad JSON, or text after the object, gives a
    // discarded value instead.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return common::fail("the token answer is not a JSON object");
    TokenResponse response;
    // Problems are noted here rather than returned at once, so that token texts in the parsed tree
    // are wiped even when the answer is refused.
    bool readable = true;
    if (auto refresh = json.find("refresh_token"); refresh != json.end()) {
        if (refresh->is_string())
            wipe_string(refresh->get_ref<std::string &>());
        else if (!refresh->is_null())
            readable = false;
    }
    auto access = json.find("access_token");
    if (access == json.end() || !access->is_string()) {
        readable = false;
    } else {
        auto &text = access->get_ref<std::string &>();
        response.access_token = SecretText(text);
        wipe_string(text);
    }
    if (!readable) return common::fail("the token answer has no usable access_token");
    return response;
}

common::Result<TokenResponse> exchange_auth_code(std::string_view client_id, std::string_view scope,
                                                 std::string_view code,
                                                 std::optional<std::string_view> req_cnf,
                                                 std::string_view code_verifier, const HttpsTrust &trust) {
    // Has to come before the first handle is created.
    ensure_curl_initialised();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return common::fail("the HTTPS client could not be created");

    SecretText body;
    // Percent-encoding makes at most three characters of one byte, so this covers the long fields
    // at their worst and leaves 1024 for the rest. A body that had to grow would leave an unwiped
    // copy in freed memory.
    body.str().reserve(1024 + scope.size() * 3 + code.size() * 3 + (req_cnf ? req_cnf->size() * 3 : 0));
    append_field(body.str(), "client_id", client_id);
    append_field(body.str(), "grant_type", "authorization_code");
    append_field(body.str(), "scope", scope);
    append_field(body.str(), "code", code);
    append_field(body.str(), "redirect_uri", identity_provider::native_client_redirect_uri());
    if (req_cnf) append_field(body.str(), "req_cnf", *req_cnf);
    append_field(body.str(), "code_verifier", code_verifier);

    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
    headers.reset(curl_slist_append(headers.release(), "Accept: application/json"));

    Answer answer;
    char error_text[CURL_ERROR_SIZE] = {};
    const std::string url = identity_provider::token_endpoint();
    CURL *handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, TOKEN_REQUEST_TIMEOUT_SECONDS);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trust.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, trust.ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps only the pointer to the body, as it does for the header list, the answer and
    // the error buffer, so these must stay alive and unmoved until the transfer ends.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.str().c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.str().size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_answer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode result = curl_easy_perform(handle);
    // Tested before the result, because the abort made by collect_answer would otherwise show up
    // as a general write error.
    if (answer.too_large) return common::fail("the token answer is larger than 1 MiB");
    if (result != CURLE_OK) return common::fail(error_text[0] ? error_text : curl_easy_strerror(result));

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed, so a 3xx answer fails here as well. The body goes into the
    // message for aadsts_code to search.
    if (status < 200 || status > 299) return common::fail("Token exchange failed: " + answer.body.str());
    return parse_token_response(answer.body.str());
}

std::optional<std::string> aadsts_code(std::string_view text) {
    constexpr std::string_view MARKER = "AADSTS";
    const size_t at = text.find(MARKER);
    if (at == std::string_view::npos) return std::nullopt;
    size_t digits = 0;
    // "AADSTS50011: text" gives "AADSTS50011"; "AADSTS123456789" has nine digits and gives
    // nothing.
    for (size_t i = at + MARKER.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
    if (digits < 1 || digits > 8) return std::nullopt;
    return std::string(text.substr(at, MARKER.size() + digits));
}

}  // namespace signin::auth_cache
