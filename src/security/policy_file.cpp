/*
 * Turns one section of a TOML policy file into typed values and tests host names against the lists
 * it holds. load_section drives the reading: read_policy_file returns the text, a refusal or
 * "missing", then the text is checked as UTF-8, parsed, and handed to read_section, which checks
 * and stores the values through read_field. Those helpers report a bad value by throwing Invalid,
 * which load_section turns into a Failed result. Nothing is kept between calls, so each call reads
 * the file again.
 */
#include "security/policy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <toml++/toml.h>

#include "common/paths.h"
#include "common/utf8.h"

namespace security::policy_file {
namespace {

namespace fs = std::filesystem;

std::string type_name(const toml::node &node) {
    switch (node.type()) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a float";
        case toml::node_type::boolean:
            return "a boolean";
        case toml::node_type::date:
            return "a date";
        case toml::node_type::time:
            return "a time";
        case toml::node_type::date_time:
            return "a date-time";
        default:
            return "nothing";
    }
}

// Thrown from any depth of the section readers and caught in load_section, which puts the path
// before the reason. Values read up to then are dropped, so a section is taken whole or not at
// all.
struct Invalid {
    std::string reason;
};

void read_field(const Field &field, const toml::node &node, SectionValues &values) {
    const std::string key(field.key);
    if (field.type == FieldType::Boolean) {
        auto value = node.value<bool>();
        // value<bool>() may convert an integer, so the node's own type is tested too: `key = 1` is
        // refused, not read as true.
        if (!node.is_boolean() || !value)
            throw Invalid{"invalid type for `" + key + "`: " + type_name(node) + ", expected a boolean"};
        values.booleans[key] = *value;
        return;
    }
    const toml::array *array = node.as_array();
    if (!array)
        throw Invalid{"invalid type for `" + key + "`: " + type_name(node) +
                      ", expected an array of strings"};
    std::vector<std::string> entries;
    for (const toml::node &element : *array) {
        if (!element.is_string())
            throw Invalid{"invalid type in `" + key + "`: " + type_name(element) + ", expected a string"};
        // The view points into the parsed document, which ends with load_section, so the text is
        // copied.
        entries.push_back(std::string(*element.value<std::string_view>()));
    }
    // An empty array still stores its key, with an empty list.
    values.lists[key] = std::move(entries);
}

std::string expected_keys(std::span<const Field> fields) {
    std::string list;
    for (const Field &field : fields) list += (list.empty() ? "`" : ", `") + std::string(field.key) + "`";
    return list;
}

SectionValues read_section(const toml::node &section, std::span<const Field> fields) {
    SectionValues values;
    if (const toml::table *table = section.as_table()) {
        for (const auto &[key, node] : *table) {
            auto field = std::find_if(fields.begin(), fields.end(),
                                      [&](const Field &f) { return f.key == key.str(); });
            // A misspelt key fails the whole section, so a rule cannot drop out unnoticed.
            if (field == fields.end())
                throw Invalid{"unknown field `" + std::string(key.str()) + "`, expected one of " +
                              expected_keys(fields)};
            read_field(*field, node, values);
        }
        return values;
    }
    if (const toml::array *array = section.as_array()) {
        // Position i takes the key and type of fields[i], so the order of `fields` is part of the
        // file format. An array shorter than `fields` leaves the later keys unset.
        for (size_t i = 0; i < array->size() && i < fields.size(); ++i)
            read_field(fields[i], *array->get(i), values);
        return values;
    }
    throw Invalid{"invalid type: " + type_name(section) + ", expected a table or an array"};
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Trims by narrowing the view, then folds only A to Z, whatever the locale; other bytes stay as
// they are. " Example.COM\n" becomes "example.com".
std::string normalised(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    std::string folded(text);
    for (char &c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
}

}  // namespace

std::optional<fs::path> user_policy_path() {
    auto base = common::paths::config_dir();
    if (!base) return std::nullopt;
    return *base / "policy.toml";
}

PolicyText read_policy_file(const fs::path &path) {
    auto refused = [](std::string reason) { return PolicyText{false, {}, std::move(reason)}; };
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both kinds are refused below as not regular.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Saved first, because lstat may overwrite errno.
        const int error = errno;
        struct stat link {};
        // open follows links and gives ENOENT for a dangling one too; lstat looks at the link
        // itself and tells the two cases apart.
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return refused("a symbolic link to a file that does not exist");
        if (error == ENOENT) return {true, {}, {}};
        return refused(std::strerror(error));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks the open descriptor, not the path, so the checks hold for the very file that is read,
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) return refused(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return refused("not a regular file");
    // Mode 0664 has the group write bit 0020 and is refused as "mode 664"; 0644 passes.
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", unsigned(info.st_mode & 0777));
        return refused(std::string("writable by users other than its owner, mode ") + mode);
    }
    const auto too_large = [] {
        return PolicyText{false, {}, "larger than " + std::to_string(MAX_POLICY_FILE_BYTES >> 20) + " MiB"};
    };
    if (uintmax_t(info.st_size) > MAX_POLICY_FILE_BYTES) return too_large();
    PolicyText file;
    char buffer[8192];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return refused(std::strerror(errno));
        if (got == 0) break;
        file.text.append(buffer, size_t(got));
        // The file may grow after fstat, so the limit is tested again on what was really read.
        // Exactly MAX_POLICY_FILE_BYTES is accepted.
        if (file.text.size() > MAX_POLICY_FILE_BYTES) return too_large();
    }
    return file;
}

std::vector<fs::path> default_paths() {
    std::vector<fs::path> paths{SYSTEM_POLICY_PATH};
    if (auto user = user_policy_path()) paths.push_back(*user);
    return paths;
}

// The fallback stands in only for an absent key: a stored false is returned even when the fallback
// is true.
bool SectionValues::boolean_or(std::string_view key, bool fallback) const {
    auto found = booleans.find(key);
    return found == booleans.end() ? fallback : found->second;
}

// An absent key and an empty array give the same result; a caller that must tell them apart has to
// look in `lists`.
std::vector<std::string> SectionValues::list_or_empty(std::string_view key) const {
    auto found = lists.find(key);
    return found == lists.end() ? std::vector<std::string>{} : found->second;
}

Loaded load_section(const fs::path &path, std::string_view section, std::span<const Field> fields) {
    auto failed = [&](const std::string &reason) {
        return Loaded{Loaded::Kind::Failed, {}, path.string() + ": " + reason};
    };
    PolicyText file = read_policy_file(path);
    if (file.missing) return {};
    if (!file.error.empty()) return failed(file.error);
    if (!common::utf8::is_valid(file.text)) return failed("stream did not contain valid UTF-8");
    try {
        toml::table document = toml::parse(file.text, path.string());
        const toml::node *node = document.get(section);
        // An empty file parses to an empty table and ends here as Absent, the same result as a
        // missing file.
        if (!node) return {};
        return {Loaded::Kind::Present, read_section(*node, fields), {}};
    } catch (const toml::parse_error &error) {
        return failed(std::string(error.description()));
    } catch (const Invalid &invalid) {
        return failed(invalid.reason);
    }
}

bool host_matches(std::string_view entry, std::string_view host) {
    const std::string pattern = normalised(entry);
    const std::string name = normalised(host);
    if (pattern == "*") return true;
    if (pattern.size() >= 2 && pattern.compare(0, 2, "*.") == 0) {
        std::string_view suffix = std::string_view(pattern).substr(1);  // ".domain"
        // For "*.example.com" the suffix is ".example.com", 12 characters. "a.example.com" has 13
        // and matches, as does "a.b.example.com"; "example.com" and "badexample.com" do not end
        // with the suffix, and ".example.com" is no longer than it.
        return name.size() > suffix.size() && std::string_view(name).ends_with(suffix);
    }
    return pattern == name;
}

// An empty list matches no host.
bool host_in_list(const std::vector<std::string> &entries, std::string_view host) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string &entry) { return host_matches(entry, host); });
}

}  // namespace security::policy_file
