/*
 * Turns a one-character key text into a scancode and an extended flag. The first lookup merges the
 * control keys, a computed F1 to F10 run and the printable keys into one hash map, and later
 * lookups only read it.
 */
#include "app/sessions/rdp/rdp_key_table.h"

#include <unordered_map>

namespace app::rdp_keys {
namespace {

struct Entry {
    char16_t text;
    uint16_t code;
    // Part of the key's identity: code 0x1D belongs to 0x0011 without the flag and to 0x0016 with
    // it.
    bool extended;
};

// 0xF70E and 0xF70F are listed here because their codes, 0x57 and 0x58, do not continue the
// computed F1 to F10 run, which ends at 0x44.
constexpr Entry CONTROL_KEYS[] = {
    {0x0008, 0x0E, false}, {0x0009, 0x0F, false}, {0x000A, 0x1C, false}, {0x000D, 0x1C, false},
    {0x0010, 0x2A, false}, {0x0011, 0x1D, false}, {0x0012, 0x38, false}, {0x0013, 0x38, true},
    {0x0015, 0x36, false}, {0x0016, 0x1D, true},  {0x0017, 0x5B, true},  {0x0018, 0x5C, true},
    {0x001B, 0x01, false}, {0x0020, 0x39, false}, {0x007F, 0x53, true},  {0xF700, 0x48, true},
    {0xF701, 0x50, true},  {0xF702, 0x4B, true},  {0xF703, 0x4D, true},  {0xF70E, 0x57, false},
    {0xF70F, 0x58, false}, {0xF727, 0x52, true},  {0xF729, 0x47, true},  {0xF72B, 0x4F, true},
    {0xF72C, 0x49, true},  {0xF72D, 0x51, true},  {0xF72F, 0x46, false}, {0xF735, 0x5D, true},
};

// Unshifted and shifted character of each printable key, by scancode.
struct PrintableKey {
    char16_t plain;
    char16_t shifted;
    uint16_t code;
};

constexpr PrintableKey PRINTABLE_KEYS[] = {
    {'1', '!', 0x02}, {'2', '@', 0x03},  {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D},  {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},
    {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
    {'o', 'O', 0x18}, {'p', 'P', 0x19},  {'[', '{', 0x1A}, {']', '}', 0x1B}, {'a', 'A', 0x1E},
    {'s', 'S', 0x1F}, {'d', 'D', 0x20},  {'f', 'F', 0x21}, {'g', 'G', 0x22}, {'h', 'H', 0x23},
    {'j', 'J', 0x24}, {'k', 'K', 0x25},  {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28},
    {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30},  {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
    {'.', '>', 0x34}, {'/', '?', 0x35},
};

constexpr char16_t F1 = 0xF704;
constexpr uint16_t F1_SCANCODE = 0x3B;
constexpr int F1_TO_F10 = 10;

// The local static is initialised once, even when several threads make the first call together.
const std::unordered_map<char16_t, ScanKey> &table() {
    static const std::unordered_map<char16_t, ScanKey> TABLE = [] {
        std::unordered_map<char16_t, ScanKey> keys;
        for (const auto &entry : CONTROL_KEYS) keys[entry.text] = {entry.code, entry.extended};
        // The last step, i = 9, maps 0xF70D to 0x44. The casts are needed because the sums are int
        // and braces refuse narrowing.
        for (int i = 0; i < F1_TO_F10; ++i)
            keys[static_cast<char16_t>(F1 + i)] = {static_cast<uint16_t>(F1_SCANCODE + i), false};
        // Both characters of a key give the same code, so the result does not carry the shift
        // state: 'a' and 'A' are both 0x1E.
        for (const auto &key : PRINTABLE_KEYS) {
            keys[key.plain] = {key.code, false};
            keys[key.shifted] = {key.code, false};
        }
        return keys;
    }();
    return TABLE;
}

}  // namespace

std::optional<ScanKey> scancode_for(const QString &text) {
    // size() counts UTF-16 units, so empty text and a character that needs a surrogate pair have
    // no scancode either.
    if (text.size() != 1) return std::nullopt;
    const auto found = table().find(text.front().unicode());
    if (found == table().end()) return std::nullopt;
    return found->second;
}

}  // namespace app::rdp_keys
