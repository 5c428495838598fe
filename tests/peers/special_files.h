#pragma once

#include <filesystem>
#include <memory>

#include "peers/process.h"

// What a folder may hold besides files and folders, for tests of what a shared folder must never
// open: opening each of them acts.
namespace peers {

// A FIFO at `path` and a local program writing to it (`sh -c 'printf x > FIFO'`), which waits in
// its open until a reader opens the FIFO, then writes and ends. Throws when the FIFO cannot be made.
class FifoWriter {
public:
    explicit FifoWriter(const std::filesystem::path &path);

    // Whether the writer still waits in its open: no one has opened the FIFO for reading.
    bool waiting();
    // Waits (bounded) until the writer has reached its open; false when it never did.
    bool wait_until_waiting();

private:
    std::unique_ptr<Process> writer_;
};

// A Unix socket bound at `path` and listening; closed on destruction. Throws on failure.
class UnixListener {
public:
    explicit UnixListener(const std::filesystem::path &path);
    ~UnixListener();
    UnixListener(const UnixListener &) = delete;
    UnixListener &operator=(const UnixListener &) = delete;

private:
    int fd_ = -1;
};

// A character device node at `path` with /dev/null's numbers (needs root). Throws on failure.
void make_null_device(const std::filesystem::path &path);

}  // namespace peers
