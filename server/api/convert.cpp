#include "api/convert.hpp"

#include <nlohmann/json.hpp>

#include "ffmpeg/ffmpeg.hpp"
#include "http/form.hpp"
#include "jobs/upload_convert.hpp"

namespace harvelo {
namespace {

// The form's checks, in order; the refusal's message, or nothing when the form is good.
std::optional<std::string_view> refusal(const std::string& format, const std::string& bitrate,
                                        const std::optional<http::FormFile>& file) {
    if (!is_output_format(format)) return "Unsupported output format.";
    if (format == "mp3" && !is_mp3_bitrate(bitrate)) {
        return "Unsupported MP3 bitrate. Choose 128, 192, or 320 kbps.";
    }
    if (!file || file->size == 0) return "The uploaded file is empty.";
    return std::nullopt;
}

}  // namespace

boost::asio::awaitable<http::Response> convert(SharedContext context, http::Request& request) {
    // The upload is written into the work folder as it arrives; the folder goes with this object
    // on every path that does not hand it to the job.
    WorkFolder folder{context->work_base, "harvelo-"};
    auto input = folder / "input_file";
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    const std::optional<http::FileTarget> upload_target{
        {"file", input, [&folder] { return folder.create(); }}};
    const http::FieldNames fields{"format", "bitrate"};
    auto form = co_await http::read_form(request, fields, upload_target);
    if (!form) co_return std::move(form.error());
    auto format = normalise_format(form->text("format"));
    auto bitrate = form->text("bitrate", "192");
    if (const auto message = refusal(format, bitrate, form->file)) {
        co_return http::error_response(400, *message);
    }
    auto task_id = context->tasks.new_task();
    UploadConversion upload{std::move(input), form->file->folder_error, form->file->write_error,
                            std::move(format), std::move(bitrate)};
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto start = start_upload_convert(context, task_id, std::move(folder), std::move(upload));
    co_await std::move(start);
    co_return http::json_response(http::bhttp::status::ok, {{"taskId", task_id}});
}

}  // namespace harvelo
