#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace harvelo {

// How a followed child ended, and the last lines it wrote on standard error.
struct RunEnd {
    // The exit code (-1 after a signal), or why the child could not be started or waited for.
    std::expected<int, std::string> exit;
    std::string stderr_tail;

    bool succeeded() const { return exit && *exit == 0; }
};

// The failure of a run that was not started, or was ended, because its task was asked to stop.
inline constexpr std::string_view stopped_run = "stopped";

// The end in a few words for the service's log: "exit code N", "ended by a signal" or the
// failure's own text.
std::string describe(const RunEnd& end);

// "<subject>: <program> failed (<how it ended>)" and the last lines it wrote on standard error,
// indented, as one entry of the service's log.
std::string failure_entry(std::string_view subject, std::string_view program, const RunEnd& end);

}  // namespace harvelo
