// Stands in for the program's "--mfa-auth URL" mode: the same entry, without the rest of the
// program. The window icon is read from the source tree when QUINTARIS_TEST_SOURCE_DIR is set.
#include "rdp/mfa.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3 || std::string(argv[1]) != "--mfa-auth") return 2;
    std::string icon;
    if (const char *source = std::getenv("QUINTARIS_TEST_SOURCE_DIR")) {
        std::ifstream file(std::string(source) + "/resources/com.tervik.Quintaris.png", std::ios::binary);
        icon.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return rdp::mfa::run_sign_in_child(argv[2], icon);
}
