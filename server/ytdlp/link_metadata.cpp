/*
 * Reads the JSON that yt-dlp writes about a link into a LinkMetadata. The file is opened, checked
 * and read up to a size limit, then its text goes to the parser, which also works alone on text
 * already in memory. Text that is no JSON object gives nothing at all, while a missing or mistyped
 * member only leaves its own field empty.
 */
#include "ytdlp/link_metadata.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/fd.hpp"
#include "base/text.hpp"

namespace harvelo {
namespace {

using nlohmann::json;

// Trimmed before the cut so that leading blanks do not use up the limit, and again after it
// because the cut may leave a blank at the end.
std::string text_member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return {};
    const auto text = trim(found->get_ref<const std::string&>());
    return std::string{trim(utf8_prefix(text, max_link_text_bytes))};
}

// "20240501" as "2024-05-01"; anything else as nothing.
std::string iso_date(const std::string& yyyymmdd) {
    // Only the length and the digits are checked, not the calendar: "20241399" gives "2024-13-99".
    if (yyyymmdd.size() != 8 || yyyymmdd.find_first_not_of("0123456789") != std::string::npos) {
        return {};
    }
    return yyyymmdd.substr(0, 4) + "-" + yyyymmdd.substr(4, 2) + "-" + yyyymmdd.substr(6, 2);
}

// The order of the list is the order of preference; empty when all are empty.
std::string first_of(std::initializer_list<std::string> texts) {
    for (const auto& text : texts) {
        if (!text.empty()) return text;
    }
    return {};
}

std::optional<SourceAudio> chosen_audio(const json& object) {
    const auto codec = codec_from_ytdlp(text_member(object, "acodec"));
    if (codec.empty() || codec == "none") return std::nullopt;
    SourceAudio audio{codec, std::nullopt};
    // A missing or non-positive bit rate leaves `kbps` unset but keeps the codec.
    const auto abr = object.find("abr");
    if (abr != object.end() && abr->is_number() && abr->get<double>() > 0) {
        audio.kbps = abr->get<double>();
    }
    return audio;
}

// A positive length in seconds, rounded to whole ones.
std::optional<std::uint64_t> duration_member(const json& object) {
    const auto found = object.find("duration");
    if (found == object.end() || !found->is_number() || !(found->get<double>() > 0)) {
        return std::nullopt;
    }
    // The conversion drops the fraction, so adding a half first rounds: 212.6 becomes 213.
    return static_cast<std::uint64_t>(found->get<double>() + 0.5);
}

// All of `fd`'s contents when they are at most `max_bytes`; nothing when there are more, or on a
// failed read. It reads one byte past the limit rather than trust the size the file had when it
// was looked at: yt-dlp may still be writing it.
std::optional<std::string> contents_up_to(int fd, std::uintmax_t max_bytes) {
    std::string text(max_bytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const auto read = ::read(fd, text.data() + got, text.size() - got);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
    }
    // With a limit of 10 the buffer holds 11 bytes, and filling the eleventh shows that the file
    // is too long.
    if (got > max_bytes) return std::nullopt;
    text.resize(got);
    return text;
}

}  // namespace

std::optional<LinkMetadata> read_link_metadata(const std::filesystem::path& file) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting on a FIFO that has no writer; the S_ISREG test then turns the FIFO away.
    const UniqueFd fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    struct stat facts {};
    if (fd.get() < 0 || ::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
        static_cast<std::uintmax_t>(facts.st_size) > max_link_metadata_bytes) {
        return std::nullopt;
    }
    const auto text = contents_up_to(fd.get(), max_link_metadata_bytes);
    return text ? parse_link_metadata(*text) : std::nullopt;
}

std::optional<LinkMetadata> parse_link_metadata(std::string_view text) {
    // Only the first line is parsed, or the whole text when it has no line end. With exceptions
    // switched off, malformed JSON gives a discarded value, which the object test below rejects.
    const auto object = json::parse(text.substr(0, text.find('\n')), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    return LinkMetadata{
        .title = text_member(object, "title"),
        .artist = first_of({text_member(object, "artist"), text_member(object, "channel"),
                            text_member(object, "uploader")}),
        .album = text_member(object, "album"),
        .date = first_of({iso_date(text_member(object, "release_date")),
                          iso_date(text_member(object, "upload_date"))}),
        .audio = chosen_audio(object),
        .id = text_member(object, "id"),
        .duration = duration_member(object),
    };
}

}  // namespace harvelo
