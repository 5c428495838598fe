#pragma once

#include <string>

// Force stored choice values into their allowed sets (exact, case-sensitive comparisons).
namespace db {

// "Adaptive", or digits "x" digits ("1920x1080"); anything else gives "Adaptive".
std::string validate_resolution(const std::string &text);

// "RDP", "TLS", "NLA", "AAD" or "Auto"; anything else gives "Auto".
std::string validate_security_protocol(const std::string &text);

// "LowColor" or "HighColor"; anything else gives "TrueColor".
std::string validate_vnc_color_depth(const std::string &text);

// "70%" or "85%"; anything else gives "100%".
std::string validate_resolution_scale(const std::string &text);

// "Poor", "Medium", "Good" or "Best"; anything else gives "Medium".
std::string validate_quality(const std::string &text);

// "Standard"; anything else gives "TLS".
std::string validate_vnc_security_mode(const std::string &text);

}  // namespace db
