/*
 * Sends one envelope per call through a curl easy handle driven by a multi handle, which lets the
 * wait watch other descriptors as well. post sets up the request, alternates between performing
 * and polling until the transfer ends or give_up answers true, then reads the outcome and releases
 * what it made. The multi handle lives as long as the Transport and serves one post after another,
 * while the easy handle and header list belong to a single call.
 */
#include "common/crash_report/transport.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

namespace common::crash_report {
namespace {

constexpr long CONNECT_TIMEOUT_SECONDS = 10;
constexpr long TRANSFER_TIMEOUT_SECONDS = 30;
constexpr int POLL_SLICE_MS = 1000;
constexpr const char *CLIENT_ID = "quintaris.crash-report/0.4.1";

// Answering with the full byte count tells libcurl the data was consumed; a smaller count would
// fail the transfer.
size_t discard_body(char *, size_t size, size_t count, void *) { return size * count; }

// Descriptors have to be non-blocking, since the loop ends with the read that finds nothing. The
// wake-up is used up here, so give_up has to learn its reason from other state.
void drain(int fd) {
    std::uint64_t value;
    while (read(fd, &value, sizeof value) > 0) {
    }
}

}  // namespace

Transport::Transport(std::string ca_file) : ca_file_(std::move(ca_file)) {
    static std::once_flag CURL_READY;
    std::call_once(CURL_READY, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
}

Transport::~Transport() {
    if (multi_) curl_multi_cleanup(static_cast<CURLM *>(multi_));
}

bool Transport::post(const Dsn &dsn, const std::string &envelope, const std::vector<int> &wake_fds,
                     const std::function<bool()> &give_up) {
    auto *multi = static_cast<CURLM *>(multi_);
    CURL *easy = curl_easy_init();
    if (!multi || !easy) {
        if (easy) curl_easy_cleanup(easy);
        return false;
    }
    const std::string auth = std::string("X-Sentry-Auth: Sentry sentry_version=7, sentry_client=") +
                             CLIENT_ID + ", sentry_key=" + dsn.public_key;
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/x-sentry-envelope");
    headers = curl_slist_append(headers, auth.c_str());
    const std::string url = dsn.envelope_url();

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file_.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, TRANSFER_TIMEOUT_SECONDS);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, CLIENT_ID);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer without copying the data, so the envelope must stay unchanged
    // until the transfer is over.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, envelope.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard_body);

    bool accepted = false;
    curl_multi_add_handle(multi, easy);
    // Still above 0 when give_up ends the loop, so the result is not read and post answers false.
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running == 0) break;
        std::vector<curl_waitfd> wake;
        for (int fd : wake_fds)
            if (fd >= 0) wake.push_back({fd, CURL_WAIT_POLLIN, 0});
        int ready = 0;
        // Returns on network activity, on a wake descriptor or after 1000 ms, so give_up is asked
        // about once a second even when nothing happens.
        curl_multi_poll(multi, wake.data(), unsigned(wake.size()), POLL_SLICE_MS, &ready);
        for (const auto &entry : wake)
            if (entry.revents & CURL_WAIT_POLLIN) drain(entry.fd);
        if (give_up()) break;
    }
    if (running == 0) {
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE || message->easy_handle != easy) continue;
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            // Both tests are needed: a 429 or a redirect, which is not followed, completes with
            // CURLE_OK, yet the envelope was not taken.
            accepted = message->data.result == CURLE_OK && status >= 200 && status < 300;
        }
    }
    // The easy handle leaves the multi handle before it is destroyed, and the header list it
    // refers to is freed last.
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    return accepted;
}

}  // namespace common::crash_report
