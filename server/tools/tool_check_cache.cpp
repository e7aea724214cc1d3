/*
 * Remembers what checks of external tools found, in a small JSON file, so that an unchanged tool
 * need not be run again. A caller takes a tool's stamp, asks for kept findings with it and, when
 * there are none, checks the tool and hands the result to keep under that stamp. Lookups and
 * stores read the file afresh under one mutex, with no copy held in memory. Reading trusts nothing
 * about the layout: a value that is absent or of the wrong type counts as no findings, and no
 * exception is raised for it.
 */
#include "tools/tool_check_cache.hpp"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/json.hpp"
#include "sys/paths.hpp"
#include "sys/private_dir.hpp"
#include "sys/system_error.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A few entries of a few hundred bytes each; anything much larger is not a file of ours.
constexpr std::streamsize max_cache_bytes = 256 * 1024;

// Gives null for anything that is not an object, including the discarded value of a failed parse,
// so callers can look into malformed data without checking first. The pointer is valid only while
// `object` lives and is unchanged.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The type is checked first because get would throw on a value of another type.
std::optional<std::string> string_member(const json& object, const char* key) {
    const auto* value = member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> integer_member(const json& object, const char* key) {
    const auto* value = member(object, key);
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    return value->get<std::int64_t>();
}

// The entries of the cache's file; none when it is missing, unreadable or not what this class
// writes.
json read_entries(const fs::path& file) {
    std::ifstream in{file, std::ios::binary};
    // One byte more than the limit is asked for, so that a file of exactly 262144 bytes can be
    // told from a larger one, which is refused.
    std::string text(static_cast<std::size_t>(max_cache_bytes) + 1, '\0');
    in.read(text.data(), max_cache_bytes + 1);
    if (in.bad() || in.gcount() > max_cache_bytes) return json::array();
    text.resize(static_cast<std::size_t>(in.gcount()));
    // With `false` a syntax error gives a discarded value instead of an exception. The empty text
    // of a missing file ends the same way, and the lookup of "tools" then finds nothing.
    const auto parsed = json::parse(text, nullptr, false);
    const auto* tools = member(parsed, "tools");
    return tools != nullptr && tools->is_array() ? *tools : json::array();
}

// An absent or mistyped member is an empty optional, which equals no string, so a damaged entry
// matches no tool.
bool names(const json& entry, std::string_view kind, const fs::path& resolved) {
    return string_member(entry, "kind") == kind &&
           string_member(entry, "path") == resolved.string();
}

bool is_entry_of(const json& entry, std::string_view kind, const ToolStamp& stamp) {
    return names(entry, kind, stamp.resolved) &&
           integer_member(entry, "size") == static_cast<std::int64_t>(stamp.size) &&
           integer_member(entry, "mtimeNs") == stamp.mtime_ns;
}

// Whether the entry's file is still there; entries of files that are gone are dropped.
bool file_exists(const json& entry) {
    const auto path = string_member(entry, "path");
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as gone.
    return path && fs::exists(*path, ec);
}

std::optional<std::string> version_of(const json& findings) {
    return string_member(findings, "version");
}

std::optional<std::set<std::string, std::less<>>> encoders_of(const json& findings) {
    const auto* listed = member(findings, "encoders");
    if (listed == nullptr || !listed->is_array()) return std::nullopt;
    std::set<std::string, std::less<>> encoders;
    for (const auto& name : *listed) {
        // One bad name rejects the whole list. A shortened list would make a good ffmpeg look as
        // if it lacked encoders, while no list only leads to a new check.
        if (!name.is_string()) return std::nullopt;
        encoders.insert(name.get<std::string>());
    }
    return encoders;
}

}  // namespace

std::optional<ToolStamp> stamp_of(const fs::path& tool) {
    std::error_code ec;
    auto resolved = fs::canonical(tool, ec);
    struct stat info {};
    // `ec` is tested first, since `resolved` means nothing after a failure. Folders and devices
    // get no stamp.
    if (ec || ::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    constexpr std::int64_t ns_per_second = 1'000'000'000;
    // Seconds and nanoseconds become one number: 1700000000 s and 5 ns give 1700000000000000005,
    // well within 64 signed bits.
    return ToolStamp{
        std::move(resolved), static_cast<std::uintmax_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * ns_per_second + info.st_mtim.tv_nsec};
}

fs::path tool_check_cache_file() {
    const auto cache = xdg_base_dir("XDG_CACHE_HOME", ".cache");
    // The empty path goes on to the cache, where find and store take it as "keep nothing".
    if (cache.empty()) return {};
    return cache / "harvelo" / "tool-checks.json";
}

ToolCheckCache::ToolCheckCache(fs::path file) : file_{std::move(file)} {}

std::optional<FfmpegFindings> ToolCheckCache::ffmpeg(const fs::path& tool,
                                                     const ToolStamp& stamp) const {
    const auto findings = find("ffmpeg", stamp);
    if (!findings) return std::nullopt;
    auto version = version_of(*findings);
    auto encoders = encoders_of(*findings);
    // Both parts are required, matching keep, which stores an ffmpeg only when both are known.
    if (!version || !encoders) return std::nullopt;
    return FfmpegFindings{tool, std::move(version), std::move(encoders)};
}

std::optional<YtdlpFindings> ToolCheckCache::ytdlp(const fs::path& tool,
                                                   const ToolStamp& stamp) const {
    const auto findings = find("yt-dlp", stamp);
    if (!findings) return std::nullopt;
    auto version = version_of(*findings);
    if (!version) return std::nullopt;
    return YtdlpFindings{tool, std::move(version)};
}

// The name doubles as the entry's kind, so it must be the same string that RuntimeFindings::name
// held when the findings were kept.
std::optional<RuntimeFindings> ToolCheckCache::runtime(std::string_view name, const fs::path& tool,
                                                       const ToolStamp& stamp) const {
    const auto findings = find(name, stamp);
    if (!findings) return std::nullopt;
    auto version = version_of(*findings);
    if (!version) return std::nullopt;
    return RuntimeFindings{std::string{name}, tool, std::move(*version)};
}

void ToolCheckCache::keep(const ToolStamp& stamp, const FfmpegFindings& found) const {
    if (!found.version || !found.encoders) return;
    store("ffmpeg", stamp, {{"version", *found.version}, {"encoders", *found.encoders}});
}

void ToolCheckCache::keep(const ToolStamp& stamp, const YtdlpFindings& found) const {
    if (!found.version) return;
    store("yt-dlp", stamp, {{"version", *found.version}});
}

void ToolCheckCache::keep(const ToolStamp& stamp, const RuntimeFindings& found) const {
    if (found.version.empty()) return;
    store(found.name, stamp, {{"version", found.version}});
}

// Returns a copy of the whole entry, so the result stays valid after the lock is released and the
// parsed file is gone.
std::optional<json> ToolCheckCache::find(std::string_view kind, const ToolStamp& stamp) const {
    if (file_.empty()) return std::nullopt;
    const std::lock_guard lock{mutex_};
    for (const auto& entry : read_entries(file_)) {
        if (is_entry_of(entry, kind, stamp)) return entry;
    }
    return std::nullopt;
}

void ToolCheckCache::store(std::string_view kind, const ToolStamp& stamp, json findings) const {
    if (file_.empty()) return;
    const std::lock_guard lock{mutex_};
    std::error_code ignored;
    // Only the outer folder, such as ~/.cache, is made here, with ordinary permissions; the
    // cache's own folder below it is left to ensure_private_dir.
    fs::create_directories(file_.parent_path().parent_path(), ignored);
    if (!ensure_private_dir(file_.parent_path())) return;
    auto entries = json::array();
    for (auto& entry : read_entries(file_)) {
        // Compares kind and path but not size or time, so findings for an updated tool push out
        // those of its former file. Entries whose file is gone are dropped too, which keeps the
        // cache from growing.
        if (!names(entry, kind, stamp.resolved) && file_exists(entry)) {
            entries.push_back(std::move(entry));
        }
    }
    // The stamp is written beside the findings in one flat object, under the keys is_entry_of
    // compares; the two must change together.
    findings["kind"] = kind;
    findings["path"] = stamp.resolved.string();
    findings["size"] = stamp.size;
    findings["mtimeNs"] = stamp.mtime_ns;
    entries.push_back(std::move(findings));
    // A cache that cannot be written only means the checks run again at the next start.
    (void)replace_file(file_, dump_json({{"tools", std::move(entries)}}));
}

}  // namespace harvelo
