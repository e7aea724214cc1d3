/*
 * Decides which JavaScript runtime yt-dlp is told to use, and words the reason when a runtime
 * found on the machine will not do. js_runtime_arguments first checks that yt-dlp is recent
 * enough, then runtime_for_ytdlp picks the first candidate for which runtime_problem has no
 * complaint. The same runtime_problem text can be shown to the user, so the choice and the
 * explanation cannot disagree. Versions that cannot be read are treated as too old.
 */
#include "tools/js_runtimes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

namespace harvelo {
namespace {

using namespace std::chrono;

// The release of yt-dlp that first runs an outside runtime and takes --js-runtimes.
constexpr sys_days first_ytdlp_with_runtimes{year{2025} / November / 12};
// The oldest QuickJS yt-dlp supports.
constexpr sys_days first_usable_quickjs{year{2023} / December / 9};

// Parsing stops at the first character that is not a digit, so "20.11.1" gives 20. A leading
// letter, as in "v20", gives nothing.
std::optional<int> leading_number(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

// The date of a QuickJS version ("2021-03-27", "2024-1-13"); nothing for any other version.
std::optional<sys_days> quickjs_date(std::string_view version) {
    // "2024-1-13" is read as 2024, 1 and 13, with one dash skipped after each number. "2023-12"
    // fails because no text is left for the third part; text after the day is ignored.
    std::array<int, 3> parts{};
    const char* next = version.data();
    const char* const end = version.data() + version.size();
    for (int& part : parts) {
        const auto [stop, ec] = std::from_chars(next, end, part);
        if (ec != std::errc{}) return std::nullopt;
        next = stop != end && *stop == '-' ? stop + 1 : stop;
    }
    const year_month_day date{year{parts[0]}, month{static_cast<unsigned>(parts[1])},
                              day{static_cast<unsigned>(parts[2])}};
    // Rejects numbers that form no calendar day, such as 2023-02-30.
    if (!date.ok()) return std::nullopt;
    return sys_days{date};
}

// The name yt-dlp knows a runtime by.
std::string_view ytdlp_name(std::string_view runtime) {
    return runtime == "qjs" ? "quickjs" : runtime;
}

constexpr auto install_deno = "press \"Install Deno\"";

}  // namespace

bool ytdlp_takes_js_runtimes(const std::optional<std::string>& version) {
    const auto date = version ? release_date(*version) : std::nullopt;
    return date && *date >= first_ytdlp_with_runtimes;
}

std::optional<std::string> runtime_problem(const RuntimeFindings& runtime, bool ytdlp_told) {
    const auto major = leading_number(runtime.version);
    if (runtime.name == "deno") {
        // Deno is judged by its version alone: ytdlp_told plays no part, and the return below
        // keeps it from reaching the later checks.
        if (major.value_or(0) >= 2) return std::nullopt;
        return std::string{"yt-dlp needs Deno 2.0 or later; "} + install_deno + ".";
    }
    const bool node = runtime.name == "node";
    if (node && major.value_or(0) < 20) {
        return std::string{"yt-dlp needs Node 20 or later; "} + install_deno + " instead.";
    }
    // Any name other than deno and node is judged as QuickJS.
    if (!node) {
        const auto date = quickjs_date(runtime.version);
        if (!date || *date < first_usable_quickjs) {
            return std::string{"yt-dlp needs QuickJS 2023-12-09 or later; "} + install_deno +
                   " instead.";
        }
    }
    // Reached only when the runtime itself is recent enough, so updating yt-dlp is suggested only
    // where the runtime is not the obstacle.
    if (!ytdlp_told) {
        return "This yt-dlp cannot be told to use " + std::string{node ? "Node" : "QuickJS"} +
               "; press \"Update yt-dlp\", or " + install_deno + ".";
    }
    return std::nullopt;
}

std::optional<RuntimeFindings> runtime_for_ytdlp(const std::vector<RuntimeFindings>& runtimes,
                                                 bool ytdlp_told) {
    // The order of names sets the preference, whatever the order of the findings. With Deno 1.46
    // and Node 22 present, Deno is passed over and Node is chosen.
    for (const auto name : {"deno", "node", "qjs"}) {
        const auto usable = std::ranges::find_if(runtimes, [&](const RuntimeFindings& runtime) {
            return runtime.name == name && !runtime_problem(runtime, ytdlp_told);
        });
        if (usable != runtimes.end()) return *usable;
    }
    return std::nullopt;
}

std::vector<std::string> js_runtime_arguments(const std::optional<std::string>& ytdlp_version,
                                              const std::vector<RuntimeFindings>& runtimes) {
    if (!ytdlp_takes_js_runtimes(ytdlp_version)) return {};
    // True is certain here, since an older yt-dlp has already returned without arguments.
    const auto runtime = runtime_for_ytdlp(runtimes, true);
    if (!runtime) return {};
    // A qjs at /usr/bin/qjs gives the two arguments "--js-runtimes" and "quickjs:/usr/bin/qjs".
    return {"--js-runtimes", std::string{ytdlp_name(runtime->name)} + ":" + runtime->path.string()};
}

}  // namespace harvelo
