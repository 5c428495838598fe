#pragma once

// What wakes a thread from its wait on descriptors (poll and the like): a descriptor that becomes
// readable once woken and stays so until cleared. Any thread may wake it.
namespace common {

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent &) = delete;
    WakeEvent &operator=(const WakeEvent &) = delete;

    void wake() const;
    // Called by the waiting thread before it handles what it was woken for.
    void clear() const;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace common
