// Races that ThreadSanitizer must report through scripts/tsan.supp and
// scripts/tsan_library_threads.c, for scripts/sanitize.sh: a buffer of the program's own, written
// by code of the program's on one thread and read by another through a library call with nothing
// that orders the two. The writer runs on a thread of the program's own, or on a library's thread
// that calls the program back: a task on Qt's pool, a GDBus filter on GLib's D-Bus worker. A
// suppression that names a whole library (or a function that every caller goes through), or an
// ignore that covers a whole thread, hides such a race along with the library's own hand-overs.
// A library that ThreadSanitizer does not see may also write the buffer for the program, as
// libjpeg-turbo decodes a Tight JPEG rectangle into the VNC framebuffer: the program announces
// that write (vnc/announced_write.h), and the race is then reported as one of its own writes is.
// With "ordered", the writer hands the buffer over as it should (release and acquire), and the
// run must report nothing: what the library does there on its own is passed over.
//   tsan_seen_races WRITER READ [ordered]
#include <gio/gio.h>
#include <glib.h>
#include <turbojpeg.h>
#include <QByteArray>
#include <QImage>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "vnc/announced_write.h"

namespace {

constexpr int SIDE = 16;
// 16 x 16 pixels of 4 bytes. Written a word at a time: ThreadSanitizer keeps a few accesses for
// each 8 bytes, so that one write of each word stays there for the read to meet.
std::uint64_t buffer[SIDE * SIDE / 2];
std::atomic<bool> written{false};
bool ordered = false;

const char *bytes() { return reinterpret_cast<const char *>(buffer); }

__attribute__((noinline)) void write_planted() {
    std::uint64_t letters = 0;
    std::memcpy(&letters, "abcdefgh", sizeof letters);
    for (auto &word : buffer) word = letters;
    // The text ends with the buffer: its last byte (the last word's highest, on x86) is zero.
    buffer[std::size(buffer) - 1] = letters & ~(std::uint64_t(0xFF) << 56);
    written.store(true, ordered ? std::memory_order_release : std::memory_order_relaxed);
}

// A black picture of the buffer's size as a JPEG, which decodes to pixels whose first byte (blue)
// is zero: a text that ends at once, for g_strdup.
std::vector<unsigned char> black_jpeg() {
    const std::vector<unsigned char> black(sizeof buffer, 0);
    tjhandle compressor = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    if (!compressor || tjCompress2(compressor, black.data(), SIDE, 0, SIDE, TJPF_BGRA, &jpeg, &size,
                                   TJSAMP_444, 90, 0) != 0) {
        std::fprintf(stderr, "tsan_seen_races: no JPEG: %s\n", tjGetErrorStr2(compressor));
        std::exit(2);
    }
    std::vector<unsigned char> made(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(compressor);
    return made;
}

// libjpeg-turbo decodes `jpeg` into the buffer, and the program announces what it wrote, as the
// VNC decoder does.
__attribute__((noinline)) void write_planted_by_tjDecompress2(const std::vector<unsigned char> &jpeg) {
    tjhandle decompressor = tjInitDecompress();
    auto *pixels = reinterpret_cast<unsigned char *>(buffer);
    tjDecompress2(decompressor, jpeg.data(), jpeg.size(), pixels, SIDE, SIDE * 4, SIDE, TJPF_BGRA, 0);
    vnc::announce_write(pixels, SIDE * 4, SIDE * 4, SIDE);
    tjDestroy(decompressor);
    written.store(true, ordered ? std::memory_order_release : std::memory_order_relaxed);
}

// A connection of its own to the session bus (the run's own, from dbus-run-session): each message
// it sends goes through its filters on GLib's D-Bus worker thread.
class BusConnection {
public:
    BusConnection() {
        const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        GError *error = nullptr;
        connection_ = address ? g_dbus_connection_new_for_address_sync(
                                    address,
                                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, nullptr, &error)
                              : nullptr;
        if (!connection_) {
            std::fprintf(stderr, "tsan_seen_races: no session bus (run it in dbus-run-session): %s\n",
                         error ? error->message : "DBUS_SESSION_BUS_ADDRESS is not set");
            std::exit(2);
        }
    }
    ~BusConnection() {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    BusConnection(const BusConnection &) = delete;
    BusConnection &operator=(const BusConnection &) = delete;

    GDBusConnection *get() const { return connection_; }

private:
    GDBusConnection *connection_ = nullptr;
};

// Plants with the first message sent: nothing else is sent, but a second write would race also
// with an ordered read.
GDBusMessage *filter_planting(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer) {
    static std::atomic_flag planted = ATOMIC_FLAG_INIT;
    if (!incoming && !planted.test_and_set()) write_planted();
    return message;
}

using Read = std::function<void()>;

// The read, once the writer has said that the buffer is written.
void read_when_written(const Read &read) {
    while (!written.load(ordered ? std::memory_order_acquire : std::memory_order_relaxed))
        std::this_thread::yield();
    read();
}

// Each starts the writer on its thread, reads, and waits for the writer's end.
const std::map<std::string, std::function<void(const Read &)>> WRITERS{
    {"std::thread",
     [](const Read &read) {
         std::thread writer(write_planted);
         read_when_written(read);
         writer.join();
     }},
    {"QThreadPool",
     [](const Read &read) {
         QThreadPool::globalInstance()->start(write_planted);
         read_when_written(read);
         QThreadPool::globalInstance()->waitForDone();
     }},
    // Its future's end goes over through Qt's own mutex, in template code that the program compiles
    // and ThreadSanitizer cannot see: an ordered run reports that hand-over.
    {"QtConcurrent::run",
     [](const Read &read) {
         QFuture<void> writer = QtConcurrent::run(write_planted);
         read_when_written(read);
         writer.waitForFinished();
     }},
    {"GDBus filter",
     [](const Read &read) {
         const BusConnection bus;
         g_dbus_connection_add_filter(bus.get(), filter_planting, nullptr, nullptr);
         GDBusMessage *signal = g_dbus_message_new_signal("/", "org.example.Planted", "Race");
         g_dbus_connection_send_message(bus.get(), signal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
         g_object_unref(signal);
         read_when_written(read);
         g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
     }},
    {"tjDecompress2",
     [](const Read &read) {
         const std::vector<unsigned char> jpeg = black_jpeg();
         std::thread writer(write_planted_by_tjDecompress2, std::cref(jpeg));
         read_when_written(read);
         writer.join();
     }},
};

const std::map<std::string, Read> READS{
    {"g_strdup", [] { g_free(g_strdup(bytes())); }},
    {"QByteArray", [] { const QByteArray copy(bytes(), sizeof buffer); }},
    {"QImage::copy",
     [] {
         const QImage copy =
             QImage(reinterpret_cast<const uchar *>(bytes()), SIDE, SIDE, QImage::Format_RGB32).copy();
     }},
};

}  // namespace

int main(int argc, char **argv) {
    ordered = argc == 4 && std::strcmp(argv[3], "ordered") == 0;
    const auto writer = argc == 3 || ordered ? WRITERS.find(argv[1]) : WRITERS.end();
    const auto read = writer != WRITERS.end() ? READS.find(argv[2]) : READS.end();
    if (read == READS.end()) {
        std::fprintf(
            stderr,
            "usage: tsan_seen_races 'std::thread'|QThreadPool|QtConcurrent::run|'GDBus filter'|tjDecompress2 "
            "g_strdup|QByteArray|QImage::copy [ordered]\n");
        return 2;
    }
    writer->second(read->second);
}
