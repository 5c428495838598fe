// Races that ThreadSanitizer must report through scripts/tsan.supp, for scripts/sanitize.sh: a
// buffer of the program's own, written by one thread and read by another through a library call
// with nothing that orders the two. A suppression that names a whole library (or a function that
// every caller goes through) hides such a race along with the library's own hand-overs.
//   tsan_seen_races g_strdup|QByteArray|QImage::copy
#include <glib.h>
#include <QByteArray>
#include <QImage>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

constexpr int SIDE = 16;
unsigned char buffer[SIDE * SIDE * 4];
std::atomic<bool> written{false};

}  // namespace

int main(int argc, char **argv) {
    const std::map<std::string, std::function<void()>> reads{
        {"g_strdup", [] { g_free(g_strdup(reinterpret_cast<const char *>(buffer))); }},
        {"QByteArray", [] { const QByteArray copy(reinterpret_cast<const char *>(buffer), sizeof buffer); }},
        {"QImage::copy", [] { const QImage copy = QImage(buffer, SIDE, SIDE, QImage::Format_RGB32).copy(); }},
    };
    const auto read = argc == 2 ? reads.find(argv[1]) : reads.end();
    if (read == reads.end()) {
        std::fprintf(stderr, "usage: tsan_seen_races g_strdup|QByteArray|QImage::copy\n");
        return 2;
    }
    std::thread writer([] {
        for (std::size_t i = 0; i + 1 < sizeof buffer; ++i) buffer[i] = 'a' + i % 26;
        // Relaxed: the reader learns that the buffer is written, but nothing orders the two.
        written.store(true, std::memory_order_relaxed);
    });
    while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
    read->second();
    writer.join();
}
