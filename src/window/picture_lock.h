#pragma once

#include <QMetaType>

#include <memory>
#include <mutex>

// The lock under which a picture's pixels change in place, for whoever reads them meanwhile: a
// session holds it while it draws into the picture the window shows. Copies share the lock; a
// default one guards nothing.
class PictureLock {
public:
    PictureLock() = default;
    explicit PictureLock(std::shared_ptr<std::recursive_mutex> mutex) : mutex_(std::move(mutex)) {}

    // Holds the lock for as long as the returned guard lives.
    std::unique_lock<std::recursive_mutex> hold() const {
        return mutex_ ? std::unique_lock(*mutex_) : std::unique_lock<std::recursive_mutex>();
    }
    bool operator==(const PictureLock &other) const { return mutex_ == other.mutex_; }

private:
    std::shared_ptr<std::recursive_mutex> mutex_;
};

Q_DECLARE_METATYPE(PictureLock)
