#include "peers/store_holder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "peers/wait.h"

namespace peers {

StoreHolder::StoreHolder(const std::filesystem::path &file, Holder holder, std::chrono::milliseconds hold) {
    const std::filesystem::path said = output_.path() / "shell.log";
    const std::string seconds = std::to_string(double(hold.count()) / 1000.0);
    // -bail: a transaction that cannot be had ends the shell instead of holding nothing. The
    // program may hold the file for a moment itself: the shell waits for it as the program does.
    std::vector<std::string> argv{"sqlite3", "-bail", file.string(), ".timeout 10000"};
    if (holder == Holder::Exclusive) {
        argv.push_back("BEGIN EXCLUSIVE;");
    } else {
        argv.push_back("BEGIN;");
        argv.push_back("SELECT count(*) FROM servers;");
    }
    // Said by a child of its own: the shell's own output to a file waits in its buffer.
    argv.insert(argv.end(), {".shell echo held", ".shell sleep " + seconds, "ROLLBACK;"});
    shell_ = std::make_unique<Process>(argv, std::map<std::string, std::string>{}, said);
    const auto output = [&] {
        std::ifstream in(said);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    if (!wait_until([&] { return output().find("held\n") != std::string::npos || !shell_->running(); },
                    std::chrono::seconds(30),
                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }) ||
        output().find("held\n") == std::string::npos)
        throw std::runtime_error("sqlite3 did not take " + file.string() + ": " + output());
}

}  // namespace peers
