#pragma once

// What the desktop notification at the end of a batch of downloads or conversions says.

#include <cstdint>
#include <string>

namespace harvelo {

// How a batch ended: the files it saved and those that failed.
struct BatchOutcome {
    std::uint64_t saved = 0;
    std::uint64_t failed = 0;
};

// The notification's body: "3 files saved.", "3 files saved, 1 failed.", "1 file saved.",
// "2 files failed.", or "No files saved." for an empty batch.
std::string batch_finished_text(const BatchOutcome& outcome);

}  // namespace harvelo
