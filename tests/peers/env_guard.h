/*
 * Notes the state of each variable before changing it and replays those notes backwards on
 * destruction.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// Sets or clears environment variables for one test and puts the old values back afterwards.
class EnvGuard {
public:
    void set(const std::string &name, const std::optional<std::string> &value) {
        const char *old = std::getenv(name.c_str());
        // Copied, because setenv may invalidate the pointer from getenv; an unset variable stays
        // distinct from an empty one.
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    ~EnvGuard() {
        // Newest first: a variable at 1, set to 2 and then to 3, goes back to 2 and ends at 1.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
