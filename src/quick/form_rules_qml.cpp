#include "quick/form_rules_qml.h"

#include "common/decimal.h"
#include "common/unicode.h"
#include "ssh/command.h"

bool FormRules::whole_number(const QString &text, int min, int max) const {
    if (max < 0 || min > max) return false;
    const auto value = common::parse_whole_number(text.toStdString(), std::uint64_t(max));
    return value && *value >= std::uint64_t(std::max(min, 0));
}

bool FormRules::jump_host(const QString &text) const {
    const std::string utf8 = text.toStdString();
    const std::string_view trimmed = common::unicode::trim(utf8);
    return trimmed.empty() || ssh::command::jump_ok(trimmed);
}
