#include "base/system_browser.h"

#include "base/os_error.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace quorvel {

Status open_system_browser(const std::string& url)
{
    std::string program = "xdg-open";
    char* argv[] = { program.data(), const_cast<char*>(url.c_str()), nullptr };
    pid_t child = 0;
    if (const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ); error != 0)
        return failure("Could not open the system browser: " + os_error_text(error));
    // Reap the child when it ends so it does not linger as a zombie.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return {};
}

} // namespace quorvel
