// The libcurl functions the program calls, passed on to libcurl loaded on first use
// (curl_library.h). A libcurl function called anywhere in the program needs its line here: the
// program does not link libcurl, so a missing one fails the link.
#include <curl/curl.h>

#include <cstdarg>

#include "common/curl_library.h"

namespace common {

OnDemandLibrary &curl_library() {
    static constinit OnDemandLibrary CURL_LIBRARY("libcurl.so.4");
    return CURL_LIBRARY;
}

}  // namespace common

#define PASS_ON(result, name, parameters, arguments) \
    ON_DEMAND_FUNCTION(common::curl_library(), result, name, parameters, arguments)

PASS_ON(CURLcode, curl_global_init, (long flags), (flags))
PASS_ON(CURL *, curl_easy_init, (void), ())
PASS_ON(void, curl_easy_cleanup, (CURL * curl), (curl))
PASS_ON(CURLcode, curl_easy_perform, (CURL * curl), (curl))
PASS_ON(const char *, curl_easy_strerror, (CURLcode code), (code))
PASS_ON(struct curl_slist *, curl_slist_append, (struct curl_slist * list, const char *data), (list, data))
PASS_ON(void, curl_slist_free_all, (struct curl_slist * list), (list))
PASS_ON(CURLM *, curl_multi_init, (void), ())
PASS_ON(CURLMcode, curl_multi_cleanup, (CURLM * multi_handle), (multi_handle))
PASS_ON(CURLMcode, curl_multi_add_handle, (CURLM * multi_handle, CURL *curl_handle),
        (multi_handle, curl_handle))
PASS_ON(CURLMcode, curl_multi_remove_handle, (CURLM * multi_handle, CURL *curl_handle),
        (multi_handle, curl_handle))
PASS_ON(CURLMcode, curl_multi_perform, (CURLM * multi_handle, int *running_handles),
        (multi_handle, running_handles))
PASS_ON(CURLMcode, curl_multi_poll,
        (CURLM * multi_handle, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
         int *ret),
        (multi_handle, extra_fds, extra_nfds, timeout_ms, ret))
PASS_ON(CURLMsg *, curl_multi_info_read, (CURLM * multi_handle, int *msgs_in_queue),
        (multi_handle, msgs_in_queue))

// An option's number tells the type of its one value, as libcurl reads it: a long, a pointer to
// data or to a function, a curl_off_t, or a pointer to a blob.
extern "C" CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...) {
    static std::atomic<void *> address{nullptr};
    const auto setopt = reinterpret_cast<decltype(&curl_easy_setopt)>(
        common::curl_library().function(address, "curl_easy_setopt"));
    va_list rest;
    va_start(rest, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = setopt(curl, option, va_arg(rest, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = setopt(curl, option, va_arg(rest, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = setopt(curl, option, va_arg(rest, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = setopt(curl, option, va_arg(rest, curl_off_t));
    else
        result = setopt(curl, option, va_arg(rest, void *));
    va_end(rest);
    return result;
}

// Every piece of information is answered through one pointer.
extern "C" CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...) {
    static std::atomic<void *> address{nullptr};
    const auto getinfo = reinterpret_cast<decltype(&curl_easy_getinfo)>(
        common::curl_library().function(address, "curl_easy_getinfo"));
    va_list rest;
    va_start(rest, info);
    void *answer = va_arg(rest, void *);
    va_end(rest);
    return getinfo(curl, info, answer);
}
