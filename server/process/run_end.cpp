/*
 * Words a run's end for the log, failure_entry building on describe.
 */
#include "process/run_end.hpp"

namespace harvelo {

std::string describe(const RunEnd& end) {
    // Comes first, since the code below dereferences exit, which needs a value.
    if (!end.exit) return end.exit.error();
    if (*end.exit < 0) return "ended by a signal";
    return "exit code " + std::to_string(*end.exit);
}

std::string failure_entry(std::string_view subject, std::string_view program, const RunEnd& end) {
    auto entry =
        std::string{subject} + ": " + std::string{program} + " failed (" + describe(end) + ")";
    if (end.stderr_tail.empty()) return entry + "; it wrote nothing on standard error";
    entry += "; its last lines on standard error:";
    std::string_view tail{end.stderr_tail};
    while (!tail.empty()) {
        // Without a final line feed this is npos: substr then takes all that remains, and the
        // emptied tail ends the loop.
        const auto line_end = tail.find('\n');
        entry.append("\n    ").append(tail.substr(0, line_end));
        tail = line_end == std::string_view::npos ? std::string_view{} : tail.substr(line_end + 1);
    }
    return entry;
}

}  // namespace harvelo
