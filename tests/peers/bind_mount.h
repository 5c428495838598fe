#pragma once

#include <filesystem>

namespace peers {

// A folder seen a second time: `source` bind-mounted on a fresh directory under /tmp (needs
// root), as an administrator's `mount --bind` shows it. Unmounted on destruction, and the
// directory removed only once empty, so that nothing of `source` is ever deleted. Throws when it
// cannot mount.
class BindMount {
public:
    explicit BindMount(const std::filesystem::path &source);
    ~BindMount();
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace peers
