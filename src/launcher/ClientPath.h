#pragma once
#include <string>
#include <vector>

// Where the full client may lie, computed from the launcher's own file (/proc/self/exe) only:
// never from PATH, the working folder or the environment, which another program could point
// at code of its own. The installed layout first, then beside the launcher (the build tree).
class ClientPath
{
public:
    // `launcher` is the launcher's absolute path; empty when it is not one.
    static std::vector<std::string> candidates(const std::string &launcher);
    // The launcher's absolute path, or empty when the kernel does not tell it.
    static std::string ownExecutable();
};
