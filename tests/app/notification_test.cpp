// The words of the notification at the end of a batch.

#include "notification.hpp"

#include <gtest/gtest.h>

namespace harvelo {
namespace {

// The noun is given once and follows the first number named: 3 and 1 give "3 files saved, 1
// failed.", while 1 and 4 give "1 file saved, 4 failed." A count of zero is left out, unless both
// are zero. Thousands get no separator.
TEST(Notification, SaysHowManyFilesWereSavedAndHowManyFailed) {
    const struct {
        BatchOutcome outcome;
        std::string_view text;
    } cases[] = {
        {{.saved = 1, .failed = 0}, "1 file saved."},
        {{.saved = 3, .failed = 0}, "3 files saved."},
        {{.saved = 0, .failed = 1}, "1 file failed."},
        {{.saved = 0, .failed = 2}, "2 files failed."},
        {{.saved = 3, .failed = 1}, "3 files saved, 1 failed."},
        {{.saved = 1, .failed = 1}, "1 file saved, 1 failed."},
        {{.saved = 1, .failed = 4}, "1 file saved, 4 failed."},
        {{.saved = 0, .failed = 0}, "No files saved."},
        {{.saved = 1000, .failed = 0}, "1000 files saved."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(batch_finished_text(c.outcome), c.text)
            << c.outcome.saved << " saved, " << c.outcome.failed << " failed";
    }
}

}  // namespace
}  // namespace harvelo
