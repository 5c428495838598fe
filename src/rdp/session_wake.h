#pragma once

// What wakes a session's thread from its wait on the server: a descriptor that becomes readable
// once woken, until cleared. Any thread may wake it.
namespace rdp {

class SessionWake {
public:
    SessionWake();
    ~SessionWake();
    SessionWake(const SessionWake &) = delete;
    SessionWake &operator=(const SessionWake &) = delete;

    void wake() const;
    // Called by the session's thread before it handles what it was woken for.
    void clear() const;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace rdp
