/*
 * Picks the few facts shown about a video out of a yt-dlp dump and writes them as JSON. Two
 * builders fill the same record: one is given the id by its caller and can fall back to a standard
 * thumbnail, the other takes the id from the dump and may leave the thumbnail empty. Both use the
 * same helpers, which check the type of each member before reading it, so a malformed dump yields
 * empty fields instead of an exception.
 */
#include "ytdlp/video_info.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "url/public_address.hpp"
#include "url/video_id.hpp"

namespace harvelo {
namespace {

using nlohmann::json;

// The member `name` of `object` when it is a string.
const std::string* string_member(const json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return nullptr;
    // Points into `object` itself, so the result is valid only while the dump lives and is not
    // changed.
    return found->get_ptr<const std::string*>();
}

std::string string_or_empty(const json& object, std::string_view name) {
    const auto* text = string_member(object, name);
    return text ? *text : std::string{};
}

// The first thumbnail of "thumbnails", else "thumbnail", that the page may load (see
// public_https_address), or `fallback` when there is none.
std::string choose_thumbnail(const json& dump, std::string fallback) {
    if (dump.is_object()) {
        const auto thumbnails = dump.find("thumbnails");
        if (thumbnails != dump.end() && thumbnails->is_array()) {
            for (const auto& thumbnail : *thumbnails) {
                const auto* url = string_member(thumbnail, "url");
                if (!url) continue;
                // An address that is refused does not end the search: the next thumbnail is tried,
                // and the single "thumbnail" member only after the whole list.
                if (auto address = public_https_address(*url)) return std::move(*address);
            }
        }
    }
    const auto* url = string_member(dump, "thumbnail");
    if (url) {
        if (auto address = public_https_address(*url)) return std::move(*address);
    }
    return fallback;
}

// The highest "abr" among the formats that carry audio and no video.
std::optional<double> best_audio_bitrate(const json& dump) {
    if (!dump.is_object()) return std::nullopt;
    const auto formats = dump.find("formats");
    if (formats == dump.end() || !formats->is_array()) return std::nullopt;
    std::optional<double> best;
    for (const auto& format : *formats) {
        // A format that does not state its "vcodec" reads as empty, not "none", and is passed
        // over, since it may carry video. Getting past this line also proves that `format` is an
        // object, which the lookup of "abr" below relies on.
        if (string_or_empty(format, "vcodec") != "none") continue;
        const auto acodec = string_or_empty(format, "acodec");
        if (acodec.empty() || acodec == "none") continue;
        const auto abr = format.find("abr");
        // A bit rate of 0 counts as not stated, so that `best` stays empty instead of becoming 0
        // when no format gives a real one.
        if (abr == format.end() || !abr->is_number() || !(abr->get<double>() > 0)) continue;
        best = std::max(best.value_or(0), abr->get<double>());
    }
    return best;
}

// "duration" when it is a number of seconds at least 0.
std::optional<double> duration_of(const json& dump) {
    if (!dump.is_object()) return std::nullopt;
    const auto duration = dump.find("duration");
    if (duration == dump.end() || !duration->is_number()) return std::nullopt;
    const auto seconds = duration->get<double>();
    if (!(seconds >= 0) || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

}  // namespace

VideoInfo video_info_from_dump(const json& dump, std::string video_id) {
    // Chosen before the record is built, because the fallback address needs `video_id`, which is
    // moved away as the first member below.
    auto thumbnail = choose_thumbnail(dump, fallback_thumbnail_url(video_id));
    return VideoInfo{
        std::move(video_id),  string_or_empty(dump, "title"), string_or_empty(dump, "channel"),
        std::move(thumbnail), best_audio_bitrate(dump),       duration_of(dump)};
}

VideoInfo site_video_info_from_dump(const json& dump) {
    auto channel = string_or_empty(dump, "channel");
    // Tests for empty text, so "uploader" also steps in when "channel" is present but blank or not
    // a string.
    if (channel.empty()) channel = string_or_empty(dump, "uploader");
    return VideoInfo{dump_video_id(dump),        string_or_empty(dump, "title"), std::move(channel),
                     choose_thumbnail(dump, ""), best_audio_bitrate(dump),       duration_of(dump)};
}

std::string dump_video_id(const json& dump) {
    if (!dump.is_object()) return {};
    const auto id = dump.find("id");
    if (id == dump.end()) return {};
    if (id->is_string()) return id->get<std::string>();
    // Covers signed and unsigned integers alike: 42 becomes "42". A fractional number is no id and
    // falls through to empty.
    if (id->is_number_integer()) return id->dump();
    return {};
}

std::string video_info_json(const VideoInfo& info) {
    // The ordered variant keeps members as inserted; plain json would sort them by name. The order
    // of the assignments below is therefore the order of the output.
    nlohmann::ordered_json object;
    object["videoId"] = info.videoId;
    object["title"] = info.title;
    object["channelTitle"] = info.channelTitle;
    object["thumbnail"] = info.thumbnail;
    // Rounds halves away from zero, so 129.5 is written as 130. The member is present even without
    // a value, as null.
    object["audioBitrate"] =
        info.audioBitrate ? nlohmann::ordered_json(std::llround(*info.audioBitrate)) : nullptr;
    object["duration"] =
        info.duration ? nlohmann::ordered_json(std::llround(*info.duration)) : nullptr;
    return dump_ordered_json(object);
}

}  // namespace harvelo
