#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

// Shared folders: the checks a local folder passes before it is offered to a remote session.
namespace rdp::drive {

// An accepted shared folder.
struct ShareSpec {
    std::string label;           // 1..31 of ASCII letters, digits, '_' and '-'
    std::filesystem::path path;  // canonical absolute path
    bool read_only = false;      // binding: the remote side cannot change anything
};

// Why a folder was refused.
struct ShareError {
    // Policy: refused by the administrator's policy; its text is the policy's reason alone.
    enum class Kind { PathNotFound, NotADirectory, IsSymlink, Refused, Policy, InvalidLabel, Io };
    Kind kind;
    std::string value;  // the path as passed in, or the reason
    std::string text() const;
};

inline constexpr size_t MAX_LABEL_BYTES = 31;
inline constexpr const char *DEFAULT_LABEL = "Shared";

std::variant<ShareSpec, ShareError> validate_share(const std::filesystem::path &path, std::string_view label,
                                                   bool read_only);

// A usable drive label from any text (as a rule a folder's name).
std::string normalize_label_or_default(std::string_view text);

}  // namespace rdp::drive
