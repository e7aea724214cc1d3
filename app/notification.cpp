/*
 * Words a batch's result from its two counts, handling the cases with a zero first so that the
 * last line has both counts above zero.
 */
#include "notification.hpp"

namespace harvelo {
namespace {

std::string files(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

}  // namespace

std::string batch_finished_text(const BatchOutcome& outcome) {
    if (outcome.saved == 0 && outcome.failed == 0) return "No files saved.";
    if (outcome.failed == 0) return files(outcome.saved) + " saved.";
    if (outcome.saved == 0) return files(outcome.failed) + " failed.";
    // Only the first count carries the noun: 1 and 2 give "1 file saved, 2 failed."
    return files(outcome.saved) + " saved, " + std::to_string(outcome.failed) + " failed.";
}

}  // namespace harvelo
