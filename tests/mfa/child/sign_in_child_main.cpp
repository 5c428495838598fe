// Stands in for the program in the sign-in tests. Like the program, it is its own sign-in child:
//   --mfa-auth URL                 the sign-in child (the library's entry); with MFA_TEST_CHILD_CODE
//                                  set it reports that code at once instead of showing the window
//   --parent-sign-in SCOPE CA_FILE one whole sign-in with the default child, this program started
//                                  again through /proc/self/exe; prints "TOKEN=<token>"
// The window icon is read from the source tree when QUINTARIS_TEST_SOURCE_DIR is set.
#include "signin/aad_login.h"
#include "signin/mfa.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int sign_in_child(const std::string &address) {
    if (const char *code = std::getenv("MFA_TEST_CHILD_CODE")) {
        std::printf("\nMFA_TOKEN=%s\n", code);
        return 0;
    }
    std::string icon;
    if (const char *source = std::getenv("QUINTARIS_TEST_SOURCE_DIR")) {
        std::ifstream file(std::string(source) + "/resources/com.tervik.Quintaris.png", std::ios::binary);
        icon.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return signin::mfa::run_sign_in_child(address, icon);
}

int parent_sign_in(const char *scope, const char *ca_file) {
    signin::aad_login::SignInOptions options;
    options.trust.ca_file = ca_file;
    char *token = nullptr;
    switch (signin::aad_login::request_access_token(scope, nullptr, &token, options)) {
        case signin::aad_login::TokenStatus::Written:
            std::printf("TOKEN=%s\n", token);
            std::free(token);
            return 0;
        case signin::aad_login::TokenStatus::Cancelled:
            return 3;
        case signin::aad_login::TokenStatus::Failed:
            return 4;
    }
    return 4;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 3 && mode == "--mfa-auth") return sign_in_child(argv[2]);
    if (argc == 4 && mode == "--parent-sign-in") return parent_sign_in(argv[2], argv[3]);
    return 2;
}
