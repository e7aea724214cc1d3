#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace harvelo {

// Writes `line` and a line feed to `stream` in one write and flushes it, so that a reader of a
// pipe sees each line whole and lines of several threads never interleave.
void write_line(std::FILE* stream, std::string_view line);

// A line in the service's log, its standard error.
inline void log_line(std::string_view line) { write_line(stderr, line); }

}  // namespace harvelo
