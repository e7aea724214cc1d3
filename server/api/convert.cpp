#include "api/convert.hpp"

#include <algorithm>

#include "api/local_path.hpp"
#include "api/started_task.hpp"
#include "base/text.hpp"
#include "ffmpeg/ffmpeg.hpp"
#include "ffmpeg/input_file.hpp"
#include "http/form.hpp"
#include "jobs/file_convert.hpp"
#include "sys/storage_failure.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

// The checks of the format fields, in order; the refusal's message, or nothing.
std::optional<std::string_view> format_refusal(const std::string& format,
                                               const std::string& bitrate) {
    if (!is_output_format(format)) return "Unsupported output format.";
    if (format == "mp3" && !is_mp3_bitrate(bitrate)) {
        return "Unsupported MP3 bitrate. Choose 128, 192, or 320 kbps.";
    }
    return std::nullopt;
}

// The form's input checks, after the format's: exactly one of a file part and a path.
std::optional<std::string_view> input_refusal(const http::Form& form) {
    const auto path = form.fields.find("path");
    if (path == form.fields.end()) {
        if (!form.file || form.file->size == 0) return "The uploaded file is empty.";
        return std::nullopt;
    }
    if (form.file) return "Send either a file or a path, not both.";
    return std::nullopt;
}

// The last component of the file name a client gave with its upload. Browsers give a bare name,
// but another client may give a path with either separator (C:\x\y.wav, ../y.wav).
std::string upload_name(const http::FormFile& file) {
    const auto name = file.client_name.value_or("");
    const auto separator = name.find_last_of("/\\");
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

// What an upload must leave free on the work folder's file system: 256 MiB, or an eighth of a
// file system smaller than 2 GiB, so that neither the conversion's output nor the rest of the
// system finds it full.
std::uint64_t free_space_margin(std::uint64_t file_system_size) {
    return std::min<std::uint64_t>(256ull << 20, file_system_size / 8);
}

// The most an upload may bring into the work folder: its free space less the margin; no limit
// when the file system cannot be looked at (writing then fails as it may).
std::uint64_t upload_room(const fs::path& work_base) {
    const auto space = folder_space(work_base);
    if (!space) return UINT64_MAX;
    const auto margin = free_space_margin(space->size);
    return space->free > margin ? space->free - margin : 0;
}

std::string no_room_text(const fs::path& work_base) {
    return "There is not enough free space on " + work_base.string() + " for this file.";
}

// The refusal of a body whose announced length is more than `room`, before any of it is read.
std::optional<http::Response> announced_too_large(const http::Request& request, std::uint64_t room,
                                                  const fs::path& work_base) {
    const auto length = parse_u64(request.header[http::bhttp::field::content_length]);
    if (!length || *length <= room) return std::nullopt;
    auto refusal = http::error_response(413, no_room_text(work_base));
    http::header_of(refusal).set(http::bhttp::field::connection, "close");
    return refusal;
}

}  // namespace

boost::asio::awaitable<http::Response> convert(SharedContext context, http::Request& request) {
    // Refused before the body is read: an upload beyond the limit is not stored at all.
    auto place = context->conversions.take_place();
    if (!place) {
        co_return http::error_response(
            429, "Too many conversions are waiting. Try again when some have finished.");
    }
    // An upload is written into the work folder as it arrives; the folder goes with this object
    // on every path that does not hand it to the job.
    const auto room = upload_room(context->work_base);
    if (auto refusal = announced_too_large(request, room, context->work_base)) {
        co_return std::move(*refusal);
    }
    WorkFolder folder{context->work_base, "harvelo-"};
    auto upload = folder / "input_file";
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    const std::optional<http::FileTarget> upload_target{{"file", upload,
                                                         [&folder] { return folder.create(); },
                                                         room, no_room_text(context->work_base)}};
    const http::FieldNames fields{"format", "bitrate", "path", "loudness"};
    auto form = co_await http::read_form(request, fields, upload_target);
    if (!form) co_return std::move(form.error());
    auto format = normalise_format(form->text("format"));
    auto bitrate = form->text("bitrate", "192");
    auto message = format_refusal(format, bitrate);
    if (!message) message = input_refusal(*form);
    if (message) co_return http::error_response(400, *message);
    // The user's own file is opened here and read from then on through that descriptor only.
    UniqueFd opened;
    if (!form->file) {
        auto file = open_local_file(form->text("path"));
        if (!file) co_return http::error_response(400, file.error());
        opened = std::move(file->fd);
    }
    const auto uploaded = form->file.value_or(http::FormFile{});
    auto input = form->file ? std::move(upload) : opened_file_path(opened.get());
    auto source_name =
        form->file ? upload_name(uploaded) : fs::path{form->text("path")}.filename().string();
    FileConversion conversion{.input = std::move(input),
                              .opened = std::move(opened),
                              .in_place = !form->file,
                              .folder_error = uploaded.folder_error,
                              .write_error = uploaded.write_error,
                              .source_name = std::move(source_name),
                              .format = std::move(format),
                              .bitrate = std::move(bitrate),
                              .even_loudness = form->checked("loudness"),
                              .place = std::move(*place)};
    co_return co_await started_task(context, std::move(folder), start_file_convert,
                                    std::move(conversion));
}

}  // namespace harvelo
