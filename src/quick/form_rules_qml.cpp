/*
 * Answers yes or no to form texts by handing them as UTF-8 to the common parsers. The SSH fields
 * are trimmed first, while numbers and entry names are passed on as typed.
 */
#include "quick/form_rules_qml.h"

#include <string>

#include "common/decimal.h"
#include "common/display_text.h"
#include "common/ssh_names.h"
#include "common/unicode.h"

namespace {

// The text as the ssh command line reads it: trimmed of Unicode white space.
std::string trimmed(const QString &text) { return std::string(common::unicode::trim(text.toStdString())); }

}  // namespace

bool FormRules::whole_number(const QString &text, int min, int max) const {
    // A negative max would turn into a huge unsigned number in the cast below and let nearly
    // anything through. A negative min simply counts as 0.
    if (max < 0 || min > max) return false;
    const auto value = common::parse_whole_number(text.toStdString(), std::uint64_t(max));
    return value && *value >= std::uint64_t(std::max(min, 0));
}

bool FormRules::ssh_host(const QString &text) const { return common::ssh_names::host_ok(trimmed(text)); }

bool FormRules::ssh_user(const QString &text) const {
    const std::string user = trimmed(text);
    return user.empty() || common::ssh_names::user_ok(user);
}

bool FormRules::jump_host(const QString &text) const {
    const std::string hops = trimmed(text);
    return hops.empty() || common::ssh_names::jump_ok(hops);
}

bool FormRules::entry_name(const QString &text) const {
    return !common::entry_name(text.toStdString()).empty();
}
