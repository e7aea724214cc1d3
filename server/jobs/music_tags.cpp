/*
 * Prepares what a conversion carries besides its sound: a description of the source's audio, a
 * cover as a picture block, and a tags file. The ffmpeg steps go through run_capture with a time
 * limit and the job's stop token, and a cheap look at a file's first bytes can spare starting
 * ffmpeg at all. A cover step writes an image into the work folder, which is read back and encoded
 * only if ffmpeg succeeded. Failures come back as an empty optional, so callers choose what to
 * leave out.
 */
#include "jobs/music_tags.hpp"

#include <fstream>
#include <iterator>
#include <utility>

#include "process/run_capture.hpp"

namespace harvelo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// A cover larger than this is left out: a Vorbis comment of that size is no cover but a mistake.
constexpr std::uintmax_t largest_cover = 16 * 1024 * 1024;
// A short step of ffmpeg's: a description, a cover. Far less than this even on a loaded machine.
constexpr std::uint64_t step_seconds = 120;

// The first bytes of a file, enough to tell its container; fewer for a shorter file.
std::string file_head(const fs::path& file) {
    std::string head(64, '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A short read fails the stream but still counts its bytes: a 10-byte file gives 10, and one
    // that cannot be opened gives an empty string.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

std::optional<std::string> read_whole(const fs::path& path, std::uintmax_t limit) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The size is checked before reading, so an oversized image is never loaded into memory; a
    // size equal to `limit` still passes.
    if (ec || size == 0 || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The iterators read the stream's buffer directly and leave its state flags alone, so this
    // catches a file that could not be opened.
    if (!in.good() && !in.eof()) return std::nullopt;
    return bytes;
}

asio::awaitable<bool> step_succeeds(Command command, std::stop_token stop) {
    const auto ran = co_await run_capture(std::move(command),
                                          {.seconds = step_seconds, .stdout_bytes = 4096}, stop);
    // A run without a result and a non-zero exit code count alike as failure.
    co_return ran && ran->code == 0;
}

// `command` must be one that writes `image`; after a failed run the file is not read, since it may
// be missing or half written.
asio::awaitable<std::optional<std::string>> block_of_made_image(Command command, fs::path image,
                                                                std::stop_token stop) {
    if (!co_await step_succeeds(std::move(command), stop)) co_return std::nullopt;
    const auto bytes = read_whole(image, largest_cover);
    co_return bytes ? flac_picture_block(*bytes) : std::nullopt;
}

}  // namespace

asio::awaitable<std::optional<SourceAudio>> local_source_audio(fs::path ffmpeg, fs::path input,
                                                               std::string format,
                                                               std::stop_token stop) {
    if (!copy_may_fit(file_head(input), format)) co_return std::nullopt;
    co_return co_await describe_source_audio(std::move(ffmpeg), std::move(input), stop);
}

asio::awaitable<std::optional<SourceAudio>> describe_source_audio(fs::path ffmpeg, fs::path input,
                                                                  std::stop_token stop) {
    // ffmpeg given no output describes its input on standard error and exits 1. Named, not a
    // temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto describe = describe_command(ffmpeg, input);
    const auto ran = co_await run_capture(
        std::move(describe),
        {.seconds = step_seconds, .stdout_bytes = 4096, .stderr_tail_bytes = 256 * 1024}, stop);
    // Only a run without a result stops here. The exit code is not tested as in step_succeeds,
    // because it is 1 even when the description is good.
    if (!ran) co_return std::nullopt;
    co_return parse_source_audio(ran->stderr_text);
}

asio::awaitable<std::optional<std::string>> square_cover_block(fs::path ffmpeg, fs::path image,
                                                               fs::path folder,
                                                               std::stop_token stop) {
    auto made = folder / "cover-square.jpg";
    // The command takes the path before `made` is moved from on the next line.
    auto command = square_jpeg_command(ffmpeg, image, made);
    co_return co_await block_of_made_image(std::move(command), std::move(made), stop);
}

asio::awaitable<std::optional<std::string>> attached_cover_block(fs::path ffmpeg,
                                                                 fs::path attached_to,
                                                                 fs::path folder,
                                                                 std::stop_token stop) {
    if (!may_hold_cover(file_head(attached_to))) co_return std::nullopt;
    auto made = folder / "cover-attached";
    auto command = attached_picture_command(ffmpeg, attached_to, made);
    co_return co_await block_of_made_image(std::move(command), std::move(made), stop);
}

std::optional<fs::path> write_tags_file(const fs::path& folder, const MediaTags& tags) {
    const auto path = folder / "tags.txt";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << ffmetadata_text(tags);
    out.close();
    // Closing flushes the last buffered bytes, so a full disk may show only now; checked earlier,
    // a cut-off file could pass as written.
    if (!out) return std::nullopt;
    return path;
}

std::optional<fs::path> file_with_stem(const fs::path& folder, std::string_view stem) {
    std::error_code ec;
    for (fs::directory_iterator it{folder, ec}, end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        // The length test keeps the index in range and asks for at least one character after the
        // dot. With the stem "cover", "cover.webp" matches (10 > 6, a dot at index 5), while
        // "cover." and "cover-square.jpg" do not.
        if (name.size() > stem.size() + 1 && name.starts_with(stem) && name[stem.size()] == '.') {
            return it->path();
        }
    }
    return std::nullopt;
}

}  // namespace harvelo
