#include "url/video_id.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace harvelo {
namespace {

constexpr std::string_view kId = "Ab3_dE-fG9h";

struct LinkCase {
    std::string_view link;
    bool yields_id;  // true: the link yields kId; false: it yields none
};

constexpr LinkCase kLinks[] = {
    // Watch hosts: the first "v" pair decides, wherever it stands and whatever the path.
    {"https://www.youtube.com/watch?v=Ab3_dE-fG9h&t=42", true},
    {"https://youtube.com/watch?v=Ab3_dE-fG9h", true},
    {"https://m.youtube.com/watch?v=Ab3_dE-fG9h", true},
    {"https://WWW.YouTube.COM:8443/watch?v=Ab3_dE-fG9h", true},
    {"https://M.YOUTUBE.COM:443/watch?v=Ab3_dE-fG9h", true},
    {"https://www.youtube.com/watch?feature=share&v=Ab3_dE-fG9h", true},
    {"https://www.youtube.com/anything?v=Ab3_dE-fG9h", true},
    {"https://www.youtube.com/watch?v=short&v=Ab3_dE-fG9h", false},
    {"https://www.youtube.com/watch?v=&v=Ab3_dE-fG9h", false},
    {"https://www.youtube.com/shorts/Ab3_dE-fG9h?v=x", false},
    {"https://www.youtube.com/watch?V=Ab3_dE-fG9h", false},
    {"https://www.youtube.com/watch?%76=Ab3_dE-fG9h", true},
    {"https://www.youtube.com/watch?v=Ab3_dE%2DfG9h", true},
    {"https://www.youtube.com/watch?v=Ab3_dE-fG9h+", false},
    {"https://user:pass@youtube.com/watch?v=Ab3_dE-fG9h#t=1", true},
    // Watch hosts without a "v" pair: only /shorts/<id>, /embed/<id> and /live/<id>.
    {"https://youtube.com/shorts/Ab3_dE-fG9h", true},
    {"https://YOUTUBE.com:80/shorts/Ab3_dE-fG9h/extra", true},
    {"https://youtube.com/shorts/", false},
    {"https://youtube.com/shorts//Ab3_dE-fG9h", false},
    {"https://youtube.com/embed/Ab3_dE-fG9h", true},
    {"https://www.youtube.com/live/Ab3_dE-fG9h?si=xyz&feature=share", true},
    {"https://youtube.com/live/", false},
    {"https://youtube.com/watch/Ab3_dE-fG9h", false},
    {"https://youtube.com/Ab3_dE-fG9h", false},
    // Short-link hosts: the first path segment after any leading slashes; the query is ignored.
    {"https://youtu.be//Ab3_dE-fG9h/x?si=abc", true},
    {"https://youtu.be/Ab3_dE-fG9h?v=other", true},
    {"https://WWW.Youtu.BE:8080/Ab3_dE-fG9h", true},
    {"https://youtu.be/?v=Ab3_dE-fG9h", false},
    {"https://youtu.be/Ab3_dE%2DfG9h", false},
    // Any scheme; no scheme reads as https, spaces and line breaks around the link aside.
    {"http://youtu.be/Ab3_dE-fG9h", true},
    {"custom://YouTube.com/watch?v=Ab3_dE-fG9h", true},
    {"youtu.be/Ab3_dE-fG9h", true},
    {"www.youtube.com/watch?v=Ab3_dE-fG9h&list=PL1&index=2", true},
    {"youtube.com/shorts/Ab3_dE-fG9h", true},
    {"m.youtube.com/watch?v=Ab3_dE-fG9h", true},
    {"www.youtube.com:443/watch?v=Ab3_dE-fG9h", true},
    {"//youtube.com/watch?v=Ab3_dE-fG9h", true},
    {"  \n\thttps://youtu.be/Ab3_dE-fG9h \r\n", true},
    {"\n music.youtube.com/watch?v=Ab3_dE-fG9h\n", true},
    {"javascript:alert(1)//youtu.be/Ab3_dE-fG9h", false},
    // Candidates that are not 11 letters, digits, "-" or "_".
    {"https://youtu.be/Ab3_dE-fG9", false},
    {"https://youtu.be/Ab3_dE-fG9hX", false},
    {"https://www.youtube.com/watch?v=Ab3_dE.fG9h", false},
    {"https://www.youtube.com/watch?v=Ab3_dE-fG9\u00e9", false},
    {"https://www.youtube.com/watch?v=Ab3_d\u00e9-fG9", false},
    // Music and the privacy-enhanced embed hosts (there, only /embed/<id>).
    {"https://music.youtube.com/watch?v=Ab3_dE-fG9h&si=x", true},
    {"https://www.youtube-nocookie.com/embed/Ab3_dE-fG9h?start=30", true},
    {"youtube-nocookie.com/embed/Ab3_dE-fG9h", true},
    {"https://www.youtube-nocookie.com/watch?v=Ab3_dE-fG9h", false},
    // Hosts outside the list.
    {"https://youtube.com.example/watch?v=Ab3_dE-fG9h", false},
    {"https://m.youtu.be/Ab3_dE-fG9h", false},
    {"https://youtube.co/watch?v=Ab3_dE-fG9h", false},
    {"file:///watch?v=Ab3_dE-fG9h", false},
};

TEST(ExtractVideoId, ReadsLinksAsABrowserDoes) {
    for (const auto& [link, yields_id] : kLinks) {
        auto expected = yields_id ? std::optional<std::string>(kId) : std::nullopt;
        EXPECT_EQ(extract_video_id(link), expected) << "link: " << link;
    }
}

// The link that reaches yt-dlp is always built from the id; a pasted text that another URL reader
// could take to name another host yields none.
TEST(VideoLink, IsTheCanonicalWatchAddressOfASafeText) {
    const auto link = video_link(" youtu.be/Ab3_dE-fG9h?si=1\n");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->id, kId);
    EXPECT_EQ(link->url, "https://www.youtube.com/watch?v=Ab3_dE-fG9h");
    for (const std::string_view text :
         {"https://user@youtu.be/Ab3_dE-fG9h", "mailto:x@youtu.be/Ab3_dE-fG9h",
          "https://youtu.be\\@evil.example/Ab3_dE-fG9h", "https://you\ttu.be/Ab3_dE-fG9h"}) {
        EXPECT_EQ(video_link(text), std::nullopt) << text;
    }
}

TEST(FallbackThumbnailUrl, IsTheHighQualityDefaultImage) {
    EXPECT_EQ(fallback_thumbnail_url(kId), "https://i.ytimg.com/vi/Ab3_dE-fG9h/hqdefault.jpg");
}

}  // namespace
}  // namespace harvelo
