#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/media_link.hpp"

namespace harvelo {

// Whose words a failure is told in: YouTube's, or those of any other site.
enum class LinkSite { youtube, other };

inline LinkSite site_of(const MediaLink& link) {
    return link.is_youtube() ? LinkSite::youtube : LinkSite::other;
}

// The user's words for why yt-dlp failed, read from the end of what it wrote on standard error:
// the last line that begins with "ERROR:" (lines end in "\n", "\r\n" or "\r") is matched against
// short fragments of the wordings yt-dlp and YouTube use, ignoring ASCII case and taking the
// typographic apostrophe ’ for '. A fragment counts only as whole words: no letter or digit just
// before or after it. Gives nothing when there is no ERROR line or it matches no fragment; the
// caller then uses its own sentence. The words never quote the line, which comes from a child.
//
// For a link to another site the words name no site: the reasons that speak of YouTube give
// nothing there, and an "Unsupported URL" line (no extractor of yt-dlp reads the page, its
// generic one included) says that the site is not supported.
std::optional<std::string> ytdlp_failure_reason(std::string_view stderr_tail,
                                                LinkSite site = LinkSite::youtube);

}  // namespace harvelo
