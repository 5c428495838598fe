// A PAM module of the tests: one question, as a sign-in with a one-time code or a push to a phone
// asks it. It shows the prompt (typed text shown), takes the expected answer, and lets the login
// go on once the approval time has passed:
//   auth required /path/to/pam_question.so prompt=FILE answer=TEXT approval=SECONDS
// The prompt is read from FILE, so it may hold spaces and line breaks.
#include <security/pam_ext.h>
#include <security/pam_modules.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

struct Question {
    std::string prompt;
    std::string answer;
    unsigned approval = 0;
};

Question read_arguments(int argc, const char **argv) {
    Question question;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        const auto value = [&](std::string_view name) { return std::string(argument.substr(name.size())); };
        if (argument.starts_with("prompt=")) {
            std::ifstream in(value("prompt="));
            std::stringstream text;
            text << in.rdbuf();
            question.prompt = text.str();
        } else if (argument.starts_with("answer=")) {
            question.answer = value("answer=");
        } else if (argument.starts_with("approval=")) {
            question.approval = unsigned(std::strtoul(value("approval=").c_str(), nullptr, 10));
        }
    }
    return question;
}

}  // namespace

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t *pamh, int, int argc, const char **argv) {
    const Question question = read_arguments(argc, argv);
    char *response = nullptr;
    if (pam_prompt(pamh, PAM_PROMPT_ECHO_ON, &response, "%s", question.prompt.c_str()) != PAM_SUCCESS)
        return PAM_CONV_ERR;
    const bool right = response != nullptr && question.answer == response;
    std::free(response);
    if (!right) return PAM_AUTH_ERR;
    for (unsigned left = question.approval; left > 0;) left = ::sleep(left);
    return PAM_SUCCESS;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t *, int, int, const char **) { return PAM_SUCCESS; }

}  // extern "C"
