/*
 * Turns what was found out about ffmpeg, yt-dlp and the JavaScript runtimes into one JSON answer,
 * giving each tool a verdict and, where something is wrong, advice for the user. The builder at
 * the end calls one helper per tool, and these merge a verdict into the facts they list. The
 * yt-dlp version is used twice: its date gives the age, and it decides whether yt-dlp can be told
 * of a runtime, which affects the verdicts on the runtimes. The other public functions parse the
 * text that tools print, and hold no state.
 */
#include "tools/tool_findings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "tools/js_runtimes.hpp"

namespace harvelo {
namespace {

using nlohmann::json;

// yt-dlp follows YouTube's changes in frequent releases; one older than this has likely stopped
// working with it.
constexpr int ytdlp_max_age_days = 90;

// Plain comparison instead of std::isdigit, which depends on the locale and is undefined for
// negative char values.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

// Gives a two-key object meant for json::update, which adds both keys to an entry. The advice is
// null when there is none, so the key is present either way.
json verdict(std::string_view word, std::optional<std::string> advice = std::nullopt) {
    return {{"verdict", word}, {"advice", text_or_null(advice)}};
}

json ffmpeg_json(const FfmpegFindings& found) {
    json encoders = json::object();
    std::vector<std::string> lacking;
    for (const auto name : needed_encoders()) {
        // When the list of encoders is unknown, each needed one is reported as absent.
        const bool present = found.encoders && found.encoders->contains(name);
        encoders[std::string{name}] = present;
        if (!present) lacking.emplace_back(name);
    }
    json entry = {{"path", found.path.string()},
                  {"version", text_or_null(found.version)},
                  {"encoders", encoders}};
    // Tested before the encoders: an ffmpeg that did not run has none listed either, and the
    // advice should name the real cause.
    if (!found.version) {
        entry.update(verdict("missing",
                             "ffmpeg did not run; reinstall it (on Debian: sudo apt "
                             "install ffmpeg)."));
    } else if (!lacking.empty()) {
        std::string names;
        for (const auto& name : lacking) names += (names.empty() ? "" : ", ") + name;
        entry.update(verdict("missing", "This ffmpeg lacks the encoders " + names +
                                            " that some output formats need; install a complete "
                                            "ffmpeg (on Debian: sudo apt install ffmpeg)."));
    } else {
        entry.update(verdict("ok"));
    }
    return entry;
}

// Ten characters and the terminator fit for years of four digits, which release_date guarantees
// for the dates it gives.
std::string iso_date(std::chrono::sys_days day) {
    const std::chrono::year_month_day date{day};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

constexpr auto update_hint = "press \"Update yt-dlp\" to install the latest release.";

json ytdlp_json(const YtdlpFindings& found, std::chrono::sys_days today) {
    json entry = {{"path", found.path.string()},
                  {"version", text_or_null(found.version)},
                  {"releaseDate", nullptr},
                  {"ageDays", nullptr}};
    const auto date = found.version ? release_date(*found.version) : std::nullopt;
    // No version means the program did not run; a version without a readable date is a separate
    // case below, reported as "old". Both leave releaseDate and ageDays null.
    if (!found.version) {
        entry.update(verdict("missing", std::string{"yt-dlp did not run; "} + update_hint));
        return entry;
    }
    if (!date) {
        entry.update(verdict(
            "old", std::string{"This yt-dlp's version tells no release date; "} + update_hint));
        return entry;
    }
    const auto age = (today - *date).count();
    entry["releaseDate"] = iso_date(*date);
    entry["ageDays"] = age;
    // Exactly 90 days still passes: version 2025.11.12 is "ok" on 2026-02-10 and "old" a day
    // later. A release dated after `today` has a negative age and passes too.
    if (age > ytdlp_max_age_days) {
        entry.update(verdict("old", "This yt-dlp is " + std::to_string(age) +
                                        " days old and may no longer work with YouTube; " +
                                        update_hint));
    } else {
        entry.update(verdict("ok"));
    }
    return entry;
}

json runtimes_json(const std::vector<RuntimeFindings>& runtimes, bool ytdlp_told) {
    json list = json::array();
    for (const auto& runtime : runtimes) {
        json entry = {{"name", runtime.name},
                      {"path", runtime.path.string()},
                      {"version", runtime.version.empty() ? json() : json(runtime.version)},
                      {"installed", runtime.installed}};
        const auto problem = runtime_problem(runtime, ytdlp_told);
        // The verdict depends on yt-dlp as well as on the runtime: the same Node can be "ok"
        // beside a yt-dlp that takes --js-runtimes and "old" beside one that does not.
        entry.update(problem ? verdict("old", problem) : verdict("ok"));
        list.push_back(std::move(entry));
    }
    return list;
}

// Whether a usable runtime was found, and the one a yt-dlp that is told which runtime to use
// will use ("uses": its name and path; null for an older yt-dlp, which uses none of them).
json javascript_json(const std::vector<RuntimeFindings>& runtimes, bool ytdlp_told) {
    // A usable Deno gives "ok" even when yt-dlp cannot be told of it; "uses" then stays null.
    const auto used = runtime_for_ytdlp(runtimes, ytdlp_told);
    json answer = used ? verdict("ok")
                       : verdict("missing",
                                 "yt-dlp needs a JavaScript runtime for full YouTube support; "
                                 "press \"Install Deno\".");
    answer["uses"] = nullptr;
    if (used && ytdlp_told) answer["uses"] = {{"name", used->name}, {"path", used->path.string()}};
    return answer;
}

}  // namespace

// The views point at string literals, so they stay valid. The order here is the order in which the
// advice names lacking encoders.
const std::vector<std::string_view>& needed_encoders() {
    static const std::vector<std::string_view> names{"aac", "flac", "libmp3lame", "libvorbis",
                                                     "pcm_s16le"};
    return names;
}

// Reads the table ffmpeg prints for its encoders. The lines up to and including the dashed rule
// explain the flags and are skipped, so a listing without that rule gives an empty set.
std::set<std::string, std::less<>> encoder_names(std::string_view listing) {
    std::set<std::string, std::less<>> names;
    bool below_rule = false;
    while (!listing.empty()) {
        const auto end = listing.find('\n');
        const auto line = trim(listing.substr(0, end));
        // A last line without a newline empties the listing, which ends the loop.
        listing = end == std::string_view::npos ? std::string_view{} : listing.substr(end + 1);
        if (!below_rule) {
            below_rule = line.starts_with("------");
            continue;
        }
        // The flags come first, then the name, then a description: "A....D aac  AAC" has its first
        // space at 6, the rest is "aac  AAC", and "aac" is kept. A line with no space has no name
        // and is passed over.
        const auto name_start = line.find(' ');
        if (name_start == std::string_view::npos) continue;
        const auto rest = trim(line.substr(name_start));
        names.emplace(rest.substr(0, rest.find(' ')));
    }
    return names;
}

std::string first_line(std::string_view text) {
    return std::string{trim(text.substr(0, text.find('\n')))};
}

// Takes the first run of digits, dots and hyphens that starts with a digit: "v22.11.0" gives
// "22.11.0". Trailing punctuation is cut, so "7.1-rc" gives "7.1" and not "7.1-". Text without a
// digit gives an empty string.
std::string version_number(std::string_view text) {
    const auto start = std::ranges::find_if(text, is_digit);
    const auto end = std::find_if(start, text.end(),
                                  [](char c) { return !is_digit(c) && c != '.' && c != '-'; });
    std::string_view number{start, end};
    while (!number.empty() && !is_digit(number.back())) number.remove_suffix(1);
    return std::string{number};
}

// Reads three numbers separated by dots and ignores what follows, so "2025.11.12.232713" gives 12
// November 2025.
std::optional<std::chrono::sys_days> release_date(std::string_view version) {
    unsigned parts[3] = {};
    const char* next = version.data();
    const char* const end = version.data() + version.size();
    for (unsigned& part : parts) {
        const auto [stop, ec] = std::from_chars(next, end, part);
        if (ec != std::errc{}) return std::nullopt;
        // Steps over a dot only. At any other character `next` stays put and the next from_chars
        // fails on it, so "2025-11-12" has no date; neither has "2025.11", which runs out of text.
        next = stop != end && *stop == '.' ? stop + 1 : stop;
    }
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(parts[0])},
                                           std::chrono::month{parts[1]},
                                           std::chrono::day{parts[2]}};
    // ok() rejects days that do not exist, such as 2025.02.30. The year is checked as parsed,
    // because std::chrono::year holds a smaller range than unsigned.
    if (parts[0] < 2000 || parts[0] > 9999 || !date.ok()) return std::nullopt;
    return std::chrono::sys_days{date};
}

json tools_json(const ToolFindings& findings, std::chrono::sys_days today) {
    // True only once all three parts have been found out; until then the parts that are known are
    // still filled in below.
    const bool checked = findings.ffmpeg && findings.ytdlp && findings.runtimes;
    // Each key is set from the start, so a reader meets null or an empty list for a part not yet
    // checked, not a missing key.
    json answer = {{"checked", checked},
                   {"updating", findings.updating},
                   {"denoUpdating", findings.deno_updating},
                   {"ffmpeg", nullptr},
                   {"ytdlp", nullptr},
                   {"runtimes", json::array()},
                   {"javascript", nullptr}};
    if (findings.ffmpeg) answer["ffmpeg"] = ffmpeg_json(*findings.ffmpeg);
    if (findings.ytdlp) answer["ytdlp"] = ytdlp_json(*findings.ytdlp, today);
    if (findings.runtimes) {
        // While nothing is known of yt-dlp, the runtimes are judged as for one that cannot be
        // told, so their verdicts may change once it has been checked.
        const bool ytdlp_told = findings.ytdlp && ytdlp_takes_js_runtimes(findings.ytdlp->version);
        answer["runtimes"] = runtimes_json(*findings.runtimes, ytdlp_told);
        answer["javascript"] = javascript_json(*findings.runtimes, ytdlp_told);
    }
    return answer;
}

}  // namespace harvelo
