#pragma once
#include <cstdint>
#include <string>

// A fault of one file's body answers. Setting a fault replaces one of the same kind.
struct FileFault
{
    enum class Kind {
        DropAfter,
        IgnoreRange,
        Status,
        StallAfter,
        Throttle,
        NoLength,
        RetryAfter,
        Redirect,
        EndAfter,      // the answer ends cleanly after N bytes, chunked, with no length
        Length,        // Content-Length N, and only N bytes
        Validators,    // value: ValidatorsNone, ValidatorsWeak or ValidatorsDate
        IgnoreIfRange, // ranges are served whatever If-Range says
        ContentRange,  // a 206 answer carries text as its Content-Range instead of the true one
        Endless,       // chunked, no length, ranges ignored, and the body never ends
        Trickle,       // one body byte every `value` milliseconds
    };
    static constexpr std::int64_t ValidatorsNone = 0; // neither ETag nor Last-Modified
    static constexpr std::int64_t ValidatorsWeak = 1; // the ETag as a weak one
    static constexpr std::int64_t ValidatorsDate = 2; // Last-Modified only
    Kind kind = Kind::Status;
    std::int64_t value = 0;
    // Redirect: the address the request's own target is appended to; ContentRange: the header.
    std::string text;
    bool once = false; // consumed by the next GET of the file
};

// A fault of one API script's answers.
struct ApiFault
{
    enum class Mode {
        Status500,
        Array,
        NumberCode,
        Malformed,
        NonObject,
        Huge,
        Stall,
        Code,
        Redirect
    };
    Mode mode = Mode::Status500;
    std::string code;
    std::string target; // Redirect: as for a file
    std::string msg;
    bool once = false;
    unsigned clears = 0; // the script's clear count when the fault was taken for an answer
};
