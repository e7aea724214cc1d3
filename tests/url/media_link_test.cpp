#include "url/media_link.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "url/playlist_link.hpp"

namespace harvelo {
namespace {

using std::literals::string_view_literals::operator""sv;

struct Accepted {
    std::string_view text;
    std::string_view url;  // what yt-dlp is given
    std::string_view site;
};

// Any http or https link reaches yt-dlp as its href; YouTube videos keep their watch address.
TEST(MediaLink, HandsYtdlpTheHrefOfAnHttpLink) {
    const Accepted cases[] = {
        {"https://vimeo.com/76979871", "https://vimeo.com/76979871", "vimeo.com"},
        {"  HTTP://WWW.Example.COM:80/a/../b c?q=1 2#frag\n",
         "http://www.example.com/b%20c?q=1%202#frag", "example.com"},
        {"https://example.com:8443", "https://example.com:8443/", "example.com"},
        {"https://b\u00fccher.example/v", "https://xn--bcher-kva.example/v",
         "xn--bcher-kva.example"},
        {"http://127.0.0.1:8000/clip.mp4", "http://127.0.0.1:8000/clip.mp4", "127.0.0.1"},
        {"https://[::1]/v", "https://[::1]/v", "[::1]"},
        {"https://example.com/-o/x", "https://example.com/-o/x", "example.com"},
        // A host that only looks like YouTube's is another site.
        {"https://youtube.com.example/watch?v=Ab3_dE-fG9h",
         "https://youtube.com.example/watch?v=Ab3_dE-fG9h", "youtube.com.example"},
    };
    for (const auto& c : cases) {
        const auto link = media_link(c.text);
        ASSERT_TRUE(link) << c.text;
        EXPECT_EQ(link->url, c.url) << c.text;
        EXPECT_EQ(link->site, c.site) << c.text;
        EXPECT_FALSE(link->is_youtube()) << c.text;
        EXPECT_TRUE(link->url.starts_with("http")) << c.text;
    }
    for (const auto text :
         {"youtu.be/Ab3_dE-fG9h"sv, "https://www.youtube.com/watch?v=Ab3_dE-fG9h&t=1"sv,
          "custom://m.youtube.com/shorts/Ab3_dE-fG9h"sv}) {
        const auto link = media_link(text);
        ASSERT_TRUE(link) << text;
        EXPECT_EQ(link->youtube_id, "Ab3_dE-fG9h");
        EXPECT_EQ(link->url, "https://www.youtube.com/watch?v=Ab3_dE-fG9h");
    }
}

TEST(MediaLink, RefusesWhatIsNotAPlainHttpLink) {
    struct Refused {
        std::string_view text;
        LinkRefusal why;
    };
    const Refused cases[] = {
        {"", LinkRefusal::not_a_link},
        {"not a link", LinkRefusal::not_a_link},
        {"example.com/video", LinkRefusal::not_a_link},
        {"-o/tmp/x", LinkRefusal::not_a_link},
        {"--exec=rm", LinkRefusal::not_a_link},
        {"https://example.com/v\0"sv, LinkRefusal::not_a_link},
        {"\0https://example.com/v"sv, LinkRefusal::not_a_link},
        {"https://youtu.be/Ab3_dE-fG9h\0"sv, LinkRefusal::not_a_link},
        {"https://example.com\\@evil.example/", LinkRefusal::not_a_link},
        {"https://exam\tple.com/v", LinkRefusal::not_a_link},
        {"https://example.com/v\x01/x", LinkRefusal::not_a_link},
        {"https://", LinkRefusal::not_a_link},
        {"ytsearch:never gonna", LinkRefusal::other_scheme},
        {"ytsearch5:cats", LinkRefusal::other_scheme},
        {"file:///etc/passwd", LinkRefusal::other_scheme},
        {"file:clip.mp4", LinkRefusal::other_scheme},
        {"ftp://example.com/v.mp4", LinkRefusal::other_scheme},
        {"javascript:alert(1)", LinkRefusal::other_scheme},
        {"data:video/mp4;base64,AAAA", LinkRefusal::other_scheme},
        {"localhost:8080/v", LinkRefusal::other_scheme},
        {"https://user:pass@example.com/v", LinkRefusal::user_info},
        {"https://user@example.com/v", LinkRefusal::user_info},
        {"http://:secret@example.com/v", LinkRefusal::user_info},
        {"https://evil.example%00@example.com/", LinkRefusal::user_info},
        // YouTube hosts answer as today: a link there names a video or is refused.
        {"https://www.youtube.com/@channel", LinkRefusal::not_a_youtube_video},
        {"https://youtu.be/Ab3_dE-fG9", LinkRefusal::not_a_youtube_video},
        {"https://user@youtu.be/Ab3_dE-fG9h", LinkRefusal::not_a_youtube_video},
        {"https://www.youtube.com\\@evil.example/watch?v=Ab3_dE-fG9h",
         LinkRefusal::not_a_youtube_video},
    };
    for (const auto& c : cases) {
        const auto link = media_link(c.text);
        ASSERT_FALSE(link) << c.text << " gave " << link->url;
        EXPECT_EQ(link.error(), c.why) << c.text;
    }
}

}  // namespace
}  // namespace harvelo

namespace harvelo {
namespace {

// A list on YouTube reaches yt-dlp as its playlist or channel address, built from what was
// checked; anything else on a YouTube host is refused before yt-dlp runs.
TEST(PlaylistLink, BuildsYouTubeListAddressesAndRefusesTheRest) {
    const std::pair<std::string_view, std::string_view> accepted[] = {
        {"https://www.youtube.com/watch?v=Ab3_dE-fG9h&list=PLx-_1&index=3",
         "https://www.youtube.com/playlist?list=PLx-_1"},
        {"music.youtube.com/playlist?list=OLAK5uy_abc",
         "https://www.youtube.com/playlist?list=OLAK5uy_abc"},
        {"https://www.youtube.com/@some.one", "https://www.youtube.com/@some.one/videos"},
        {"https://m.youtube.com/@someone/shorts/", "https://www.youtube.com/@someone/shorts"},
        {"https://www.youtube.com/channel/UCabc/streams",
         "https://www.youtube.com/channel/UCabc/streams"},
        {"https://www.youtube.com/c/Name", "https://www.youtube.com/c/Name/videos"},
        {"https://vimeo.com/showcase/7", "https://vimeo.com/showcase/7"},
    };
    for (const auto& [text, url] : accepted) {
        const auto link = playlist_link(text);
        ASSERT_TRUE(link) << text;
        EXPECT_EQ(link->url, url) << text;
        EXPECT_FALSE(link->is_youtube()) << text;
    }
    const std::pair<std::string_view, LinkRefusal> refused[] = {
        {"https://www.youtube.com/watch?v=Ab3_dE-fG9h", LinkRefusal::not_a_playlist},
        {"https://www.youtube.com/playlist?list=PL%27x", LinkRefusal::not_a_playlist},
        {"https://www.youtube.com/@someone/community", LinkRefusal::not_a_playlist},
        {"https://www.youtube.com/@someone/videos/extra", LinkRefusal::not_a_playlist},
        {"https://u:p@www.youtube.com/playlist?list=PLx", LinkRefusal::user_info},
        {"https://www.youtube.com\\@evil.example/playlist?list=PLx", LinkRefusal::not_a_link},
        {"ytsearch:songs", LinkRefusal::other_scheme},
    };
    for (const auto& [text, why] : refused) {
        const auto link = playlist_link(text);
        ASSERT_FALSE(link) << text;
        EXPECT_EQ(link.error(), why) << text;
    }
}

}  // namespace
}  // namespace harvelo
