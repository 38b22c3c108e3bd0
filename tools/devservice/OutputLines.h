#pragma once
#include <string>

// Standard output of the service: whole lines, flushed at once, from any thread. Test drivers
// read these lines, so a line is never split or interleaved with another.
class OutputLines
{
public:
    static void write(const std::string &line);
};
