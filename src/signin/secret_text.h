#pragma once

#include <string>
#include <utility>

namespace signin {

// A text holding a secret (code verifier, authorization code, token): its bytes are overwritten
// with zeros before its memory is released or reused. Move-only, so no stray copies are made.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    SecretText(SecretText &&other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    SecretText &operator=(SecretText &&other) noexcept {
        if (this != &other) {
            wipe();
            text_ = std::move(other.text_);
            other.wipe();
        }
        return *this;
    }
    SecretText(const SecretText &) = delete;
    SecretText &operator=(const SecretText &) = delete;
    ~SecretText() { wipe(); }

    const std::string &str() const { return text_; }
    std::string &str() { return text_; }

    // Overwrites the whole buffer (including bytes left behind by a move) and empties the text.
    void wipe() noexcept;

private:
    std::string text_;
};

// Overwrites the whole buffer of any string with zeros and empties it.
void wipe_string(std::string &text) noexcept;

}  // namespace signin
