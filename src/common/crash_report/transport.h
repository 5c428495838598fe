#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/crash_report/dsn.h"

namespace common::crash_report {

// Posts envelopes over HTTPS with libcurl: https only, no redirects, peer and host name checked
// against the system's certificate store (or `ca_file` in its place when not empty).
class Transport {
public:
    explicit Transport(std::string ca_file);
    ~Transport();
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    // Sends one envelope and answers whether the service took it (a 2xx status). While it waits
    // on the network it also wakes when one of `wake_fds` (eventfds; -1 entries are skipped)
    // becomes readable, and gives up as soon as `give_up()` answers true.
    bool post(const Dsn &dsn, const std::string &envelope, const std::vector<int> &wake_fds,
              const std::function<bool()> &give_up);

private:
    std::string ca_file_;
    void *multi_ = nullptr;
};

}  // namespace common::crash_report
