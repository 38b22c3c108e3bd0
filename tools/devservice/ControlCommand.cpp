#include "ControlCommand.h"

#include "ServiceState.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace {
// Runs of blanks act as one separator, so no word is ever empty and a blank line gives no words.
std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// Joins words from up to but not including to; an empty range gives an empty text.
std::string joinFrom(const std::vector<std::string> &words, size_t from, size_t to)
{
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (!out.empty())
            out += ' ';
        out += words[i];
    }
    return out;
}

// The whole text must be used up, so "12x" and "" are refused, as are values that overflow T and,
// for an unsigned T, a minus sign.
template <typename T> bool number(const std::string &s, T &out)
{
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

std::string trimmed(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
}

std::string ControlCommand::execute(const std::string &rawLine)
{
    const std::string line = trimmed(rawLine);
    // Refusals repeat the line as sent, apart from the trimmed ends, so a driver can match an
    // answer to its command.
    const auto fail = [&](const std::string &why) { return "ERR " + line + " -- " + why; };
    const std::vector<std::string> w = split(line);
    if (w.empty())
        return fail("empty command");
    const std::string &verb = w[0];

    if (verb == "ping") {
        // Lets a driver wait until every earlier command has been applied.
    } else if (verb == "quit") {
        m_quit = true;
    } else if (verb == "expire-tokens") {
        m_state.expireTokens();
    } else if (verb == "appver") {
        if (w.size() != 3)
            return fail("usage: appver <version> <url>");
        m_state.setAppVersion(AppVersion{w[1], w[2]});
    } else if (verb == "fault") {
        if (w.size() < 3)
            return fail("usage: fault <file-name> <kind> [arg] [once]");
        // "fault a.bin drop-after 1000 once" passes "a.bin" and "drop-after 1000 once"; the tail
        // has the same form as the fault texts in the catalogue.
        const std::string err = applyFileFault(w[1], joinFrom(w, 2, w.size()));
        if (!err.empty())
            return fail(err);
    } else if (verb == "api") {
        if (w.size() < 3)
            return fail("usage: api <script.php> <mode> [once]");
        const std::string &script = w[1];
        size_t end = w.size();
        ApiFault f;
        // A final "once" is taken off only when a mode stands before it. In "api x.php once" it
        // stays as the mode and is refused as unknown.
        if (w.back() == "once" && end > 3) {
            f.once = true;
            --end;
        }
        const std::string &mode = w[2];
        // Because "once" has already been removed from the count, "clear once" works just like
        // "clear".
        if (mode == "clear" && end == 3) {
            m_state.clearApiFault(script);
            return "OK " + line;
        }
        // Requiring exactly three words makes stray arguments an error instead of silently
        // dropping them.
        if (mode == "status500" && end == 3)
            f.mode = ApiFault::Mode::Status500;
        else if (mode == "array" && end == 3)
            f.mode = ApiFault::Mode::Array;
        else if (mode == "number-code" && end == 3)
            f.mode = ApiFault::Mode::NumberCode;
        else if (mode == "malformed" && end == 3)
            f.mode = ApiFault::Mode::Malformed;
        else if (mode == "non-object" && end == 3)
            f.mode = ApiFault::Mode::NonObject;
        else if (mode == "huge" && end == 3)
            f.mode = ApiFault::Mode::Huge;
        else if (mode == "stall" && end == 3)
            f.mode = ApiFault::Mode::Stall;
        else if (mode == "redirect" && end == 4) {
            f.mode = ApiFault::Mode::Redirect;
            f.target = w[3];
        } else if (mode == "code" && end >= 4) {
            // "api x.php code 100 msg a b once" has eight words; end drops to 7, so the message is
            // words 5 and 6, "a b". A message cannot itself end in the word "once", and "msg" with
            // nothing after it gives an empty message.
            f.mode = ApiFault::Mode::Code;
            f.code = w[3];
            if (end > 4) {
                if (w[4] != "msg")
                    return fail("usage: api <script.php> code <ccc> [msg <text>] [once]");
                // The message keeps its words; runs of blanks become one.
                f.msg = joinFrom(w, 5, end);
            }
        } else {
            return fail(
                "unknown api mode (status500 array number-code malformed non-object huge stall code redirect clear)");
        }
        m_state.setApiFault(script, f);
    } else {
        return fail("unknown command");
    }
    return "OK " + line;
}

std::string ControlCommand::applyFileFault(const std::string &name, const std::string &tail)
{
    std::vector<std::string> w = split(tail);
    if (w.empty())
        return "missing fault kind";
    if (!m_state.hasFile(name))
        return "unknown file " + name;
    FileFault f;
    if (w.size() > 1 && w.back() == "once") {
        f.once = true;
        w.pop_back();
    }
    const std::string &kind = w[0];
    const auto needNumber = [&](FileFault::Kind k, std::int64_t min) -> std::string {
        if (w.size() != 2 || !number(w[1], f.value) || f.value < min)
            return kind + " needs one whole number >= " + std::to_string(min);
        f.kind = k;
        return {};
    };
    std::string err;
    if (kind == "clear" && w.size() == 1 && !f.once) {
        m_state.clearFileFaults(name);
        return {};
    }
    if (kind == "change" && !f.once) {
        std::uint64_t seed = 0;
        if (w.size() == 1)
            m_state.changeFile(name, std::nullopt);
        else if (w.size() == 2 && number(w[1], seed))
            m_state.changeFile(name, seed);
        else
            return "usage: change [seed]";
        return {};
    }
    if (kind == "drop-after")
        err = needNumber(FileFault::Kind::DropAfter, 0);
    else if (kind == "stall-after")
        err = needNumber(FileFault::Kind::StallAfter, 0);
    else if (kind == "throttle")
        err = needNumber(FileFault::Kind::Throttle, 1);
    else if (kind == "status") {
        err = needNumber(FileFault::Kind::Status, 100);
        if (err.empty() && f.value > 599)
            err = "status must be 100..599";
    } else if (kind == "retry-after")
        err = needNumber(FileFault::Kind::RetryAfter, 0);
    else if (kind == "end-after")
        err = needNumber(FileFault::Kind::EndAfter, 0);
    else if (kind == "trickle")
        err = needNumber(FileFault::Kind::Trickle, 1);
    else if (kind == "length")
        err = needNumber(FileFault::Kind::Length, 0);
    else if (kind == "ignore-if-range" && w.size() == 1)
        f.kind = FileFault::Kind::IgnoreIfRange;
    else if (kind == "validators" && w.size() == 2 && (w[1] == "none" || w[1] == "weak" || w[1] == "date")) {
        f.kind = FileFault::Kind::Validators;
        f.value = w[1] == "none" ? FileFault::ValidatorsNone
            : w[1] == "weak"     ? FileFault::ValidatorsWeak
                                 : FileFault::ValidatorsDate;
    } else if (kind == "ignore-range" && w.size() == 1)
        f.kind = FileFault::Kind::IgnoreRange;
    else if (kind == "no-length" && w.size() == 1)
        f.kind = FileFault::Kind::NoLength;
    else if (kind == "endless" && w.size() == 1)
        f.kind = FileFault::Kind::Endless;
    else if (kind == "redirect" && w.size() == 2) {
        f.kind = FileFault::Kind::Redirect;
        f.text = w[1];
    } else if (kind == "content-range" && w.size() > 1) {
        // The header keeps its words; runs of blanks become one.
        f.kind = FileFault::Kind::ContentRange;
        f.text = joinFrom(w, 1, w.size());
    } else
        return "unknown fault (drop-after N, stall-after N, throttle N, trickle MS, status N, retry-after N, "
               "end-after N, length N, ignore-range, ignore-if-range, validators none|weak|date, no-length, endless, "
               "redirect URL, content-range TEXT, change, clear)";
    if (!err.empty())
        return err;
    m_state.setFileFault(name, f);
    return {};
}
