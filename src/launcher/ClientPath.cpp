/*
 * Builds the possible client paths from the launcher's own path, which it reads from the kernel's
 * /proc/self/exe link.
 */
#include "ClientPath.h"

#include <climits>
#include <unistd.h>

std::vector<std::string> ClientPath::candidates(const std::string &launcher)
{
    const std::string::size_type slash = launcher.rfind('/');
    if (launcher.empty() || launcher.front() != '/' || slash == std::string::npos)
        return {};
    // The slash is kept, so /usr/bin/x gives /usr/bin/ and a launcher directly in the root gives /
    // instead of an empty folder.
    const std::string folder = launcher.substr(0, slash + 1);
    return {folder + TORVANE_CLIENT_FROM_LAUNCHER "/" TORVANE_CLIENT_NAME, folder + TORVANE_CLIENT_NAME};
}

std::string ClientPath::ownExecutable()
{
    char path[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof(path));
    // A full buffer may be a cut path.
    if (size <= 0 || size >= ssize_t(sizeof(path)))
        return {};
    // readlink writes no terminating zero, so the length must be passed along.
    return std::string(path, size_t(size));
}
