/*
 * Appends the newline before locking, then writes and flushes under one process-wide mutex, so
 * threads cannot interleave lines.
 */
#include "OutputLines.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex &outputMutex()
{
    static std::mutex m;
    return m;
}
}

void OutputLines::write(const std::string &line)
{
    std::string whole = line;
    whole.push_back('\n');
    std::lock_guard lock(outputMutex());
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}
