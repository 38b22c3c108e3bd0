#pragma once
#include <cstdint>
#include <string>

// A fault of one file's body answers. Setting a fault replaces one of the same kind.
struct FileFault
{
    enum class Kind { DropAfter, IgnoreRange, Status, StallAfter, Throttle, NoLength, RetryAfter, Redirect };
    Kind kind = Kind::Status;
    std::int64_t value = 0;
    std::string target; // Redirect: the address the request's own target is appended to
    bool once = false; // consumed by the next GET of the file
};

// A fault of one API script's answers.
struct ApiFault
{
    enum class Mode { Status500, Array, NumberCode, Malformed, NonObject, Huge, Stall, Code, Redirect };
    Mode mode = Mode::Status500;
    std::string code;
    std::string target; // Redirect: as for a file
    std::string msg;
    bool once = false;
    unsigned clears = 0; // the script's clear count when the fault was taken for an answer
};
