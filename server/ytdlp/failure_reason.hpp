#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harvelo {

// The user's words for why yt-dlp failed, read from the end of what it wrote on standard error:
// the last line that begins with "ERROR:" (lines end in "\n", "\r\n" or "\r") is matched against
// short fragments of the wordings yt-dlp and YouTube use, ignoring ASCII case and taking the
// typographic apostrophe ’ for '. A fragment counts only as whole words: no letter or digit just
// before or after it. Gives nothing when there is no ERROR line or it matches no fragment; the
// caller then uses its own sentence. The words never quote the line, which comes from a child.
std::optional<std::string> ytdlp_failure_reason(std::string_view stderr_tail);

}  // namespace harvelo
