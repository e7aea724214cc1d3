#include "ytdlp/failure_reason.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace harvelo {
namespace {

constexpr std::string_view bot_check =
    "YouTube asks for a signed-in user. Choose a browser where you are signed in to YouTube in "
    "Settings (\"Use sign-in from\"), then try again.";
constexpr std::string_view signed_in_only =
    "YouTube asks for a signed-in user. This video is age-restricted or members-only: choose a "
    "browser where an account that may watch it is signed in, in Settings (\"Use sign-in "
    "from\").";
constexpr std::string_view private_video =
    "This video is private, so it cannot be downloaded. Check that the link is the one you meant.";
constexpr std::string_view rate_limited =
    "YouTube is refusing requests from this computer for now. Wait an hour, then try again.";
constexpr std::string_view blocked_here =
    "YouTube does not offer this video in your country, so it cannot be downloaded here.";
constexpr std::string_view unavailable =
    "YouTube says this video is unavailable: it may have been removed or its channel closed. "
    "Check the link.";
constexpr std::string_view not_started =
    "This premiere or live stream has not started yet. Try again after it has aired.";
constexpr std::string_view live_now =
    "This is a live stream in progress, and live streams are not supported. Try again after it "
    "has ended.";
constexpr std::string_view tools_fix =
    "yt-dlp could not get this video from YouTube; it may be out of date or lack a JavaScript "
    "runtime. Open Tools to update it.";
constexpr std::string_view offline =
    "Could not reach YouTube. Check your internet connection and try again.";
constexpr std::string_view site_not_supported = "This site is not supported.";
constexpr std::string_view offline_elsewhere =
    "Could not reach the site. Check your internet connection and try again.";
constexpr std::string_view not_a_video =
    "This link does not lead to a video that can be downloaded. Check that it was copied "
    "completely.";

// One fragment of an ERROR line and the words it stands for. Fragments are in lower case with
// the ASCII apostrophe, as the line is compared after `comparable`.
struct Rule {
    std::string_view fragment;
    std::string_view message;
    std::string_view also = {};  // a second fragment the line must hold as well, or none
};

// The first rule whose fragments the line holds decides, so a rule comes before every rule whose
// fragment can appear beside its own: YouTube puts "Video unavailable." before the private, the
// country and the rate-limit reasons, and a refused request (403, 429) is also an "Unable to
// download" line.
constexpr Rule rules[] = {
    {"sign in to confirm you're not a bot", bot_check},
    {"sign in to confirm your age", signed_in_only},
    {"members-only", signed_in_only},
    {"join this channel", signed_in_only},
    {"private video", private_video},
    {"video is private", private_video},
    {"content isn't available, try again later", rate_limited},
    {"rate-limited", rate_limited},
    {"http error 429", rate_limited},
    {"not available in your country", blocked_here},
    {"not made this video available in your country", blocked_here},
    {"blocked it in your country", blocked_here},
    {"video unavailable", unavailable},
    {"video has been removed", unavailable},
    {"account associated with this video has been terminated", unavailable},
    {"this live event will begin", not_started},
    {"premieres in", not_started},
    {"is live", live_now},
    {"http error 403", tools_fix},
    {"requested format is not available", tools_fix},
    {"nsig extraction failed", tools_fix},
    {"signature extraction failed", tools_fix},
    {"no supported javascript runtime", tools_fix},
    {"name or service not known", offline, "unable to download"},
    {"temporary failure in name resolution", offline, "unable to download"},
    {"network is unreachable", offline, "unable to download"},
    {"no route to host", offline, "unable to download"},
    {"timed out", offline, "unable to download"},
    {"timed out", offline, "got error"},
    {"unsupported url", not_a_video},
    {"incomplete youtube id", not_a_video},
};

// The last line of `text` that begins with "ERROR:", without its line end.
std::optional<std::string_view> last_error_line(std::string_view text) {
    std::optional<std::string_view> found;
    for (;;) {
        const auto end = text.find_first_of("\r\n");
        const auto line = text.substr(0, end);
        if (line.starts_with("ERROR:")) found = line;
        if (end == std::string_view::npos) return found;
        text.remove_prefix(end + 1);
    }
}

// `line` with ASCII letters in lower case and each typographic apostrophe ’ written as '.
std::string comparable(std::string_view line) {
    constexpr std::string_view typographic = "\xE2\x80\x99";
    std::string text;
    text.reserve(line.size());
    while (!line.empty()) {
        const bool apostrophe = line.starts_with(typographic);
        text += apostrophe ? '\'' : line.front();
        line.remove_prefix(apostrophe ? typographic.size() : 1);
    }
    return ascii_lowercase(text);
}

bool is_word_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `fragment` occurs in `text` as whole words: "is live" is not found in "This live".
bool holds(std::string_view text, std::string_view fragment) {
    for (auto at = text.find(fragment); at != std::string_view::npos;
         at = text.find(fragment, at + 1)) {
        const auto end = at + fragment.size();
        const bool starts_a_word = at == 0 || !is_word_character(text[at - 1]);
        const bool ends_a_word = end == text.size() || !is_word_character(text[end]);
        if (starts_a_word && ends_a_word) return true;
    }
    return false;
}

// The words of `rule` for a link to another site: none where they name YouTube.
std::optional<std::string_view> elsewhere(const Rule& rule) {
    if (rule.message == offline) return offline_elsewhere;
    if (rule.message.find("YouTube") != std::string_view::npos) return std::nullopt;
    return rule.message;
}

}  // namespace

std::optional<std::string> ytdlp_failure_reason(std::string_view stderr_tail, LinkSite site) {
    const auto line = last_error_line(stderr_tail);
    if (!line) return std::nullopt;
    const auto text = comparable(*line);
    // The link itself follows "Unsupported URL:" and may hold any fragment.
    if (site == LinkSite::other && holds(text, "unsupported url")) {
        return std::string{site_not_supported};
    }
    const auto rule = std::ranges::find_if(rules, [&text](const Rule& rule) {
        return holds(text, rule.fragment) && (rule.also.empty() || holds(text, rule.also));
    });
    if (rule == std::ranges::end(rules)) return std::nullopt;
    if (site == LinkSite::youtube) return std::string{rule->message};
    const auto words = elsewhere(*rule);
    return words ? std::optional<std::string>{*words} : std::nullopt;
}

}  // namespace harvelo
