// The user's words for a failed yt-dlp run, read from the end of its standard error. The lines are
// yt-dlp's own: printed by Debian's yt-dlp 2023.03 here (the network and local-server cases), or
// built from the wordings in its sources and in today's yt-dlp, around YouTube's own reasons as
// users have reported them; only the video ids are ours.
#include "ytdlp/failure_reason.hpp"

#include <gtest/gtest.h>

namespace harvelo {
namespace {

using Reason = std::optional<std::string>;

const Reason bot_check =
    "YouTube asks for a signed-in user. Choose a browser where you are signed in to YouTube in "
    "Settings (\"Use sign-in from\"), then try again.";
const Reason signed_in_only =
    "YouTube asks for a signed-in user. This video is age-restricted or members-only: choose a "
    "browser where an account that may watch it is signed in, in Settings (\"Use sign-in "
    "from\").";
const Reason private_video =
    "This video is private, so it cannot be downloaded. Check that the link is the one you meant.";
const Reason rate_limited =
    "YouTube is refusing requests from this computer for now. Wait an hour, then try again.";
const Reason blocked_here =
    "YouTube does not offer this video in your country, so it cannot be downloaded here.";
const Reason unavailable =
    "YouTube says this video is unavailable: it may have been removed or its channel closed. "
    "Check the link.";
const Reason not_started =
    "This premiere or live stream has not started yet. Try again after it has aired.";
const Reason live_now =
    "This is a live stream in progress, and live streams are not supported. Try again after it "
    "has ended.";
const Reason tools_fix =
    "yt-dlp could not get this video from YouTube; it may be out of date or lack a JavaScript "
    "runtime. Open Tools to update it.";
const Reason offline = "Could not reach YouTube. Check your internet connection and try again.";
const Reason not_a_video =
    "This link does not lead to a video that can be downloaded. Check that it was copied "
    "completely.";
const Reason none = std::nullopt;

const std::string cookies_hint =
    "Use --cookies-from-browser or --cookies for the authentication. See  "
    "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to "
    "manually pass cookies. Also see  "
    "https://github.com/yt-dlp/yt-dlp/wiki/Extractors#exporting-youtube-cookies  for tips on "
    "effectively exporting YouTube cookies";
const std::string report_hint =
    "; please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the "
    "appropriate issue template. Confirm you are on the latest version using  yt-dlp -U";

TEST(YtdlpFailureReason, ErrorLinesOfYtdlp) {
    struct Case {
        std::string line;
        Reason expected;
    };
    const Case cases[] = {
        // Today's bot check and age gate, with the hint yt-dlp adds to every "sign in" reason;
        // the bot check as yt-dlp printed it before that hint, with an ASCII apostrophe.
        {"ERROR: [youtube] Ab3_dE-fG9h: Sign in to confirm you’re not a bot. " + cookies_hint,
         bot_check},
        {"ERROR: [youtube] Ab3_dE-fG9h: Sign in to confirm you're not a bot. This helps protect "
         "our community. Learn more",
         bot_check},
        {"ERROR: [youtube] Ab3_dE-fG9h: Sign in to confirm your age. This video may be "
         "inappropriate for some users.",
         signed_in_only},
        {"ERROR: [youtube] Ab3_dE-fG9h: Join this channel to get access to members-only content "
         "like this video, and other exclusive perks.",
         signed_in_only},
        {"ERROR: [youtube] Ab3_dE-fG9h: Join this channel from your computer or Android app to get "
         "access to members-only content like this video.",
         signed_in_only},
        {"ERROR: [youtube] Ab3_dE-fG9h: Private video. Sign in if you've been granted access to "
         "this video",
         private_video},
        {"ERROR: [youtube] Ab3_dE-fG9h: Private video. Sign in if you've been granted access to "
         "this video. " +
             cookies_hint,
         private_video},
        {"ERROR: [youtube] Ab3_dE-fG9h: Video unavailable. This video is private", private_video},
        {"ERROR: [youtube] Ab3_dE-fG9h: Video unavailable. This content isn't available, try again "
         "later. The current session has been rate-limited by YouTube for up to an hour. It is "
         "recommended to use `-t sleep` to add a delay between video requests to avoid exceeding "
         "the rate limit. For more information, refer to  "
         "https://github.com/yt-dlp/yt-dlp/wiki/Extractors#this-content-isnt-available-try-again-"
         "later",
         rate_limited},
        {"ERROR: [generic] None: Unable to download webpage: HTTP Error 429: Too Many Requests "
         "(caused by <HTTPError 429: 'Too Many Requests'>)" +
             report_hint,
         rate_limited},
        {"ERROR: [youtube] Ab3_dE-fG9h: Video unavailable. This video contains content from SME, "
         "who has blocked it in your country on copyright grounds.",
         blocked_here},
        {"ERROR: [youtube] Ab3_dE-fG9h: The uploader has not made this video available in your "
         "country.",
         blocked_here},
        {"ERROR: Ab3_dE-fG9h: YouTube said: Unfortunately, this video is not available in your "
         "country because it could contain music, for which we could not agree on conditions of "
         "use with GEMA.",
         blocked_here},
        {"ERROR: [youtube] Ab3_dE-fG9h: Video unavailable", unavailable},
        {"ERROR: [youtube] Ab3_dE-fG9h: Video unavailable. This video has been removed by the "
         "uploader",
         unavailable},
        {"ERROR: [youtube] Ab3_dE-fG9h: Video unavailable. This video is no longer available "
         "because the YouTube account associated with this video has been terminated.",
         unavailable},
        {"ERROR: [youtube] Ab3_dE-fG9h: This video has been removed for violating YouTube's Terms "
         "of Service",
         unavailable},
        {"ERROR: [youtube] Ab3_dE-fG9h: This live event will begin in a few moments.", not_started},
        {"ERROR: [youtube] Ab3_dE-fG9h: Premieres in 2 hours", not_started},
        // yt-dlp downloads a stream that is live now instead of refusing it; no release prints
        // such a line, so this one is ours.
        {"ERROR: [youtube] Ab3_dE-fG9h: This video is live", live_now},
        {"ERROR: unable to download video data: HTTP Error 403: Forbidden", tools_fix},
        {"ERROR: [generic] None: Unable to download webpage: HTTP Error 403: Forbidden (caused by "
         "<HTTPError 403: 'Forbidden'>)" +
             report_hint,
         tools_fix},
        {"ERROR: [youtube] Ab3_dE-fG9h: Requested format is not available. Use --list-formats for "
         "a list of available formats",
         tools_fix},
        {"ERROR: [youtube] Ab3_dE-fG9h: Signature extraction failed: Traceback (most recent call "
         "last):",
         tools_fix},
        // yt-dlp prints these two as warnings; as an error they would mean the same.
        {"ERROR: [youtube] Ab3_dE-fG9h: nsig extraction failed: You may experience throttling for "
         "some formats",
         tools_fix},
        {"ERROR: [youtube] No supported JavaScript runtime could be found. Only deno is enabled by "
         "default; to use another runtime add  --js-runtimes RUNTIME[:PATH]  to your "
         "command/config.",
         tools_fix},
        {"ERROR: [youtube] Ab3_dE-fG9h: Unable to download API page: <urlopen error [Errno -2] "
         "Name "
         "or service not known> (caused by URLError(gaierror(-2, 'Name or service not known')))",
         offline},
        {"ERROR: unable to download video data: <urlopen error [Errno -3] Temporary failure in "
         "name "
         "resolution>",
         offline},
        {"ERROR: Unable to download webpage: <urlopen error [Errno 101] Network is unreachable> "
         "(caused by URLError(error(101, 'Network is unreachable'),))",
         offline},
        {"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 113] No route "
         "to "
         "host> (caused by URLError(OSError(113, 'No route to host')))",
         offline},
        {"ERROR: [generic] None: Unable to download webpage: timed out (caused by "
         "TimeoutError('timed out'))" +
             report_hint,
         offline},
        {"ERROR: [download] Got error: timed out. Giving up after 10 retries", offline},
        {"ERROR: Unsupported URL: https://www.youtube.com/feed/library", not_a_video},
        {"ERROR: [youtube:truncated_id] Ab3_dE: Incomplete YouTube ID Ab3_dE. URL "
         "https://www.youtube.com/watch?v=Ab3_dE looks truncated.",
         not_a_video},
        // Nothing to say beyond the caller's sentence; "This live" is not "is live".
        {"ERROR: [youtube] Ab3_dE-fG9h: This live event has ended.", none},
        {"ERROR: [youtube] Ab3_dE-fG9h: Unable to extract uploader id" + report_hint, none},
    };
    for (const auto& c : cases) {
        for (const char* line_end : {"", "\n", "\r\n"}) {
            SCOPED_TRACE(c.line + line_end);
            EXPECT_EQ(ytdlp_failure_reason(c.line + line_end), c.expected);
        }
    }
}

TEST(YtdlpFailureReason, TheLastErrorLineOfATailDecides) {
    struct Case {
        const char* name;
        std::string tail;
        Reason expected;
    };
    const Case cases[] = {
        // Debian's yt-dlp without a network, warnings not turned off.
        {"warnings, then the error",
         "WARNING: [youtube] Unable to download webpage: <urlopen error [Errno -2] Name or service "
         "not known>\n"
         "WARNING: [youtube] <urlopen error [Errno -2] Name or service not known>. Retrying "
         "(1/3)...\n"
         "WARNING: [youtube] Unable to download API page: <urlopen error [Errno -2] Name or "
         "service not known> (caused by URLError(gaierror(-2, 'Name or service not known')))\n"
         "ERROR: [youtube] Ab3_dE-fG9h: Unable to download API page: <urlopen error [Errno -2] "
         "Name or service not known> (caused by URLError(gaierror(-2, 'Name or service not "
         "known')))\n",
         offline},
        // Warnings that would point to the tools; the error says the network went away.
        {"warnings of an old yt-dlp, then a network error",
         "WARNING: [youtube] No supported JavaScript runtime could be found. Only deno is enabled "
         "by default; to use another runtime add  --js-runtimes RUNTIME[:PATH]  to your "
         "command/config.\r\n"
         "WARNING: [youtube] Ab3_dE-fG9h: nsig extraction failed: You may experience throttling "
         "for some formats\r\n"
         "ERROR: unable to download video data: <urlopen error [Errno -3] Temporary failure in "
         "name resolution>\r\n",
         offline},
        {"two errors, the first one earlier in the table",
         "ERROR: [youtube] Ab3_dE-fG9h: Private video. Sign in if you've been granted access to "
         "this video\n"
         "ERROR: Unsupported URL: https://www.youtube.com/feed/library\n",
         not_a_video},
        {"two errors, the last one earlier in the table",
         "ERROR: Unsupported URL: https://www.youtube.com/feed/library\n"
         "ERROR: [youtube] Ab3_dE-fG9h: Private video. Sign in if you've been granted access to "
         "this video\n",
         private_video},
        {"two errors, the last one unknown",
         "ERROR: [youtube] Ab3_dE-fG9h: Private video\n"
         "ERROR: [youtube] Ab3_dE-fG9h: Unable to extract uploader id\n",
         none},
        {"an error followed by its traceback",
         "ERROR: Signature extraction failed: Traceback (most recent call last):\n"
         "  File \"/usr/local/bin/youtube-dl/youtube_dl/extractor/youtube.py\", line 479, in "
         "_decrypt_signature\n"
         "    video_id, player_url, s\n"
         "  File \"/usr/local/bin/youtube-dl/youtube_dl/extractor/common.py\", line 391, in "
         "_search_regex\n"
         "    raise RegexNotFoundError(u'Unable to extract %s' % _name)\n"
         "RegexNotFoundError: Unable to extract Initial JS player signature function name;\n",
         tools_fix},
        {"progress lines ended by carriage returns",
         "[download]  10.0% of 1.00MiB\r[download]  20.0% of 1.00MiB\rERROR: unable to download "
         "video data: HTTP Error 403: Forbidden\n",
         tools_fix},
        {"a tail cut inside a line", "ble\nERROR: [youtube] Ab3_dE-fG9h: Video unavailable\n",
         unavailable},
        {"only warnings",
         "WARNING: [youtube] Unable to download webpage: <urlopen error [Errno -2] Name or service "
         "not known>\n",
         none},
        {"ERROR: inside a line", "yt_dlp.utils.DownloadError: ERROR: Private video\n", none},
        {"nothing", "", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ytdlp_failure_reason(c.tail), c.expected);
    }
}

// For a link to another site the words name no site: "Unsupported URL" (Debian's yt-dlp 2023.03
// and today's say it so when no extractor reads a page) says the site is not supported, whatever
// the link holds; reasons that name YouTube give nothing, so that the caller's sentence stands.
TEST(YtdlpFailureReason, OtherSitesGetWordsThatNameNoSite) {
    const Reason not_supported = "This site is not supported.";
    const struct {
        std::string line;
        Reason expected;
    } cases[] = {
        {"ERROR: Unsupported URL: http://127.0.0.1:41185/plain.html", not_supported},
        {"ERROR: Unsupported URL: https://example.com/private-video/is-live", not_supported},
        {"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno -2] Name or "
         "service not known> (caused by URLError(gaierror(-2, 'Name or service not known')))",
         "Could not reach the site. Check your internet connection and try again."},
        {"ERROR: [vimeo] 76979871: Private video", private_video},
        {"ERROR: [example] 42: Video unavailable", none},
        {"ERROR: unable to download video data: HTTP Error 403: Forbidden", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ytdlp_failure_reason(c.line + "\n", LinkSite::other), c.expected);
    }
    // A YouTube link keeps its own words for the same lines.
    EXPECT_EQ(ytdlp_failure_reason("ERROR: Unsupported URL: https://www.youtube.com/feed/library"),
              not_a_video);
}

}  // namespace
}  // namespace harvelo
