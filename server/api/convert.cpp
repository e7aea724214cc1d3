#include "api/convert.hpp"

#include "api/local_path.hpp"
#include "api/started_task.hpp"
#include "ffmpeg/ffmpeg.hpp"
#include "ffmpeg/input_file.hpp"
#include "http/form.hpp"
#include "jobs/file_convert.hpp"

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

}  // namespace

boost::asio::awaitable<http::Response> convert(SharedContext context, http::Request& request) {
    // An upload is written into the work folder as it arrives; the folder goes with this object
    // on every path that does not hand it to the job.
    WorkFolder folder{context->work_base, "harvelo-"};
    auto upload = folder / "input_file";
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    const std::optional<http::FileTarget> upload_target{
        {"file", upload, [&folder] { return folder.create(); }}};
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
                              .even_loudness = form->checked("loudness")};
    co_return co_await started_task(context, std::move(folder), start_file_convert,
                                    std::move(conversion));
}

}  // namespace harvelo
