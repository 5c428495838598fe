/*
 * Hands crash events from capturing threads to one sender thread, which posts them. A captured
 * event gets its breadcrumbs, is scrubbed and serialised on the caller's thread, then enters a
 * ticketed queue, and an eventfd wakes the sender out of poll. In each round the sender looks for
 * a fatal signal before it looks at the queue. Queue, tickets and the closing and finished flags
 * are guarded by one mutex, the breadcrumbs by a second. Closing lets the queue run empty first
 * and sets abort when time runs short.
 */
#include "common/crash_report/client.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/crash_report/fatal_hooks.h"
#include "common/crash_report/scrub.h"
#include "common/crash_report/transport.h"

namespace common::crash_report {

// What the sender thread shares with the client; it outlives a client whose close timed out.
struct Client::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::uint64_t, std::string>> queue;
    std::uint64_t next_ticket = 1;
    std::uint64_t handled_through = 0;
    bool closing = false;
    bool finished = false;
    std::atomic<bool> abort{false};
    std::atomic<bool> takes_signals{false};
    std::atomic<pthread_t> sender{};
    int wake_fd = -1;
    std::mutex crumbs_mutex;
    std::deque<Breadcrumb> crumbs;

    void wake() const {
        std::uint64_t one = 1;
        (void)!write(wake_fd, &one, sizeof one);
    }
    // The eventfd is closed by the last owner, so a detached sender thread can still poll it after
    // the client is gone.
    ~Shared() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
};

namespace {

std::string signal_name(int signal_number) {
    const char *name = sigabbrev_np(signal_number);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal_number);
}

// Returns once a read yields nothing, so the descriptor must be non-blocking or the sender would
// hang here.
void drain(int fd) {
    std::uint64_t value;
    while (read(fd, &value, sizeof value) > 0) {
    }
}

}  // namespace

Client::Client(ClientOptions options) : options_(std::move(options)), shared_(std::make_shared<Shared>()) {
    shared_->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

std::shared_ptr<Client> Client::start(ClientOptions options) {
    std::shared_ptr<Client> client(new Client(std::move(options)));
    client->thread_ = std::thread(&Client::run, client->shared_, client->options_);
    client->shared_->sender.store(client->thread_.native_handle());
    return client;
}

Client::~Client() { close(std::chrono::milliseconds(0)); }

void Client::add_breadcrumb(Breadcrumb crumb) {
    std::lock_guard lock(shared_->crumbs_mutex);
    shared_->crumbs.push_back(std::move(crumb));
    while (shared_->crumbs.size() > options_.max_breadcrumbs) shared_->crumbs.pop_front();
}

std::uint64_t Client::capture(nlohmann::json event) {
    {
        std::lock_guard lock(shared_->crumbs_mutex);
        attach_breadcrumbs(event, {shared_->crumbs.begin(), shared_->crumbs.end()});
    }
    // Runs after the breadcrumbs are attached so that their text passes through the scrubber call
    // too.
    scrub_event(event);
    std::string body = envelope(event, options_.dsn);
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closing || shared_->queue.size() >= options_.max_queued) return 0;
        ticket = shared_->next_ticket++;
        shared_->queue.emplace_back(ticket, std::move(body));
    }
    shared_->wake();
    return ticket;
}

bool Client::wait_sent(std::uint64_t ticket, std::chrono::milliseconds timeout) {
    if (ticket == 0) return false;
    std::unique_lock lock(shared_->mutex);
    // Tickets are handled in ascending order, so handled_through at 7 satisfies tickets 1 to 7. A
    // finished thread also ends the wait with true, since its remaining tickets will not be
    // handled.
    return shared_->changed.wait_for(lock, timeout,
                                     [&] { return shared_->handled_through >= ticket || shared_->finished; });
}

void Client::close(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) return;
    receive_signals(false);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(shared_->mutex);
    shared_->closing = true;
    shared_->wake();
    // Most of the time for the flush; the rest for the thread to notice that it must give up.
    const auto flush_deadline = deadline - timeout / 10;
    // With a 2000 ms time-out the flush may take 1800 ms; abort then makes give_up true for a post
    // in progress, and 200 ms remain for the thread to finish. With a zero time-out both waits
    // just test the flag.
    if (!shared_->changed.wait_until(lock, flush_deadline, [&] { return shared_->finished; })) {
        shared_->abort = true;
        shared_->wake();
        shared_->changed.wait_until(lock, deadline, [&] { return shared_->finished; });
    }
    // Joining an unfinished thread could block past the deadline, so it is detached and lives on
    // with its own reference to Shared.
    const bool finished = shared_->finished;
    lock.unlock();
    if (finished)
        thread_.join();
    else
        thread_.detach();
}

void Client::receive_signals(bool active) {
    shared_->takes_signals = active;
    fatal_hooks::set_receiver(active, shared_->sender.load());
}

bool Client::on_sender_thread() const { return pthread_equal(shared_->sender.load(), pthread_self()); }

void Client::run(std::shared_ptr<Shared> shared, ClientOptions options) {
    pthread_setname_np(pthread_self(), "crash-report");
    Transport transport(options.ca_file);
    // A pending fatal signal goes before whatever is being sent: the process is about to end.
    const auto give_up = [&] { return shared->abort.load() || fatal_hooks::signal_pending(); };
    const auto wake_fds = [&] {
        return std::vector<int>{shared->wake_fd, shared->takes_signals ? fatal_hooks::signal_fd() : -1};
    };
    try {
        for (;;) {
            fatal_hooks::SignalReport report;
            if (shared->takes_signals && fatal_hooks::take_signal(report)) {
                std::string thread_name(report.thread_name,
                                        strnlen(report.thread_name, sizeof report.thread_name));
                auto event = fatal_event(options.release, signal_name(report.signal_number),
                                         "fatal signal " + signal_name(report.signal_number), "signalhandler",
                                         thread_name, resolve_frames(report.frames, report.frame_count));
                {
                    // The failing thread may hold the ring's lock; then the report goes without.
                    std::unique_lock crumbs(shared->crumbs_mutex, std::try_to_lock);
                    if (crumbs) attach_breadcrumbs(event, {shared->crumbs.begin(), shared->crumbs.end()});
                }
                scrub_event(event);
                transport.post(options.dsn, envelope(event, options.dsn), wake_fds(), give_up);
                fatal_hooks::signal_handled();
                continue;
            }
            std::unique_lock lock(shared->mutex);
            if (shared->abort) break;
            if (shared->queue.empty()) {
                // closing ends the loop only with an empty queue, which is what flushes the
                // remaining reports; abort above leaves them unsent.
                if (shared->closing) break;
                lock.unlock();
                const auto fds = wake_fds();
                std::vector<pollfd> polled;
                for (int fd : fds)
                    if (fd >= 0) polled.push_back({fd, POLLIN, 0});
                // No wake-up is lost between the unlock and this call: the eventfd's counter stays
                // readable until it is drained, and after draining the loop checks the queue
                // again.
                poll(polled.data(), polled.size(), -1);
                for (const auto &entry : polled)
                    if (entry.revents & POLLIN) drain(entry.fd);
                continue;
            }
            auto [ticket, body] = std::move(shared->queue.front());
            shared->queue.pop_front();
            lock.unlock();
            transport.post(options.dsn, body, wake_fds(), give_up);
            lock.lock();
            // The ticket advances whatever the post achieved, so waiters learn that the attempt is
            // over, not that the report was delivered.
            shared->handled_through = ticket;
            shared->changed.notify_all();
        }
    } catch (...) {
    }
    // Reached on an exception from the loop as well, so threads in wait_sent or close are released
    // even if the sender stops early.
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->queue.clear();
    shared->changed.notify_all();
}

}  // namespace common::crash_report
