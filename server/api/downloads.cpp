#include "api/downloads.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "api/request_body.hpp"
#include "api/save_request.hpp"
#include "downloads/destination.hpp"
#include "downloads/folder_save.hpp"
#include "downloads/move_file.hpp"
#include "lifecycle/blocking_work.hpp"
#include "sys/paths.hpp"
#include "sys/storage_failure.hpp"
#include "sys/system_error.hpp"

namespace harvelo {
namespace {

// A save names an id and a path: a few kilobytes at most.
constexpr std::size_t max_save_request_bytes = 1024 * 1024;

namespace fs = std::filesystem;
using http::bhttp::status;

// Removes folders that a failed save created, innermost first; a folder something else has
// meanwhile put a file into stays.
void remove_folders(const std::vector<fs::path>& folders) {
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        std::error_code ignored;
        fs::remove(*folder, ignored);
    }
}

// Creates the destination's folder and its missing parents with the user's default mode; gives
// the folders it created, outermost first, or the error of the one that could not be created
// (those created before it are removed again).
[[nodiscard]] std::expected<std::vector<fs::path>, std::error_code> create_parent_folders(
    const fs::path& destination) {
    std::vector<fs::path> created;
    const auto parent = destination.parent_path();
    std::error_code ec;
    if (parent.empty() || fs::is_directory(parent, ec)) return created;
    fs::path partial;
    for (const auto& component : parent) {
        partial /= component;
        if (fs::is_directory(partial, ec)) continue;
        if (::mkdir(partial.c_str(), 0777) != 0) {
            const std::error_code error{errno, std::generic_category()};
            remove_folders(created);
            return std::unexpected(error);
        }
        created.push_back(partial);
    }
    return created;
}

// The folder the user chose, as named in messages.
fs::path destination_folder(const fs::path& destination) {
    const auto parent = destination.parent_path();
    return parent.empty() ? working_dir() : parent;
}

// The answer to a save that failed with `cause`: the words for a full or unwritable destination
// when that is the cause, else `otherwise`.
http::Response save_failed(const std::error_code& cause, const fs::path& destination,
                           std::string otherwise) {
    auto text = storage_failure_text(cause, destination_folder(destination));
    return http::error_response(500, text ? *text : otherwise);
}

// The staged file's size, read just before its move; 0 when it cannot be read.
std::uint64_t size_of(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

// Records a file saved at `saved` in the history, with what it was made from.
void record_saved(const ServiceContext& context, const DownloadEntry& staged, const fs::path& saved,
                  std::uint64_t size) {
    const auto& origin = staged.origin;
    context.history.record(
        {origin.source, origin.title, origin.format, saved.string(), size, origin.duration});
}

}  // namespace

boost::asio::awaitable<http::Response> get_download(SharedContext context, http::Request& request) {
    const auto path = context->downloads.peek_download(request.params.at(0));
    if (!path) co_return http::error_response(404, "Download expired or not found.");
    http::FileResponse response{status::ok, 11};
    boost::beast::error_code ec;
    std::error_code fs_ec;
    if (fs::is_regular_file(*path, fs_ec)) {
        response.body().open(path->c_str(), boost::beast::file_mode::scan, ec);
    } else {
        ec = boost::beast::errc::make_error_code(boost::beast::errc::is_a_directory);
    }
    if (ec) co_return http::error_response(500, "Failed to read file.");
    response.set(http::bhttp::field::content_type, "application/octet-stream");
    response.set(http::bhttp::field::content_disposition,
                 "attachment; filename=\"" + download_file_name(*path) + "\"");
    response.prepare_payload();
    co_return response;
}

// Saves a taken file into the folder files are saved to (the user's choice, else the folder for
// its kind) under a name no other file there has.
boost::asio::awaitable<http::Response> save_into_folder(SharedContext context,
                                                        std::string download_id,
                                                        DownloadEntry staged) {
    const auto chosen = context->settings.current().save_folder;
    const fs::path folder = chosen ? fs::path{*chosen} : default_save_folder(staged.path);
    if (folder.empty()) {
        (void)context->downloads.return_download(download_id, std::move(staged));
        co_return http::error_response(500, "There is no folder to save to: choose one.");
    }
    std::uint64_t size = 0;
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto move = [&] {
        size = size_of(staged.path);
        return move_into_folder(staged.path, folder);
    };
    const auto moved = co_await run_blocking(std::move(move));
    if (!moved) {
        (void)context->downloads.return_download(download_id, std::move(staged));
        const auto text = storage_failure_text(moved.error(), folder);
        co_return http::error_response(
            500, text ? *text : "Failed to save file: " + system_error_text(moved.error().value()));
    }
    record_saved(*context, staged, *moved, size);
    co_return http::json_response(status::ok, {{"path", moved->string()}, {"saved", true}});
}

boost::asio::awaitable<http::Response> save_download(SharedContext context,
                                                     http::Request& request) {
    auto body = co_await read_small_body(request.body, max_save_request_bytes);
    if (!body) co_return std::move(body.error());
    auto save = parse_save_request(request.header[http::bhttp::field::content_type], *body);
    if (!save) co_return std::move(save.error());

    // Taken while the move runs, so that a second save of the same id is refused; a save that
    // fails registers the file again, with its expiry, for the user to choose another place.
    auto staged = context->downloads.take_download(save->download_id);
    if (!staged)
        co_return http::error_response(400, "Download expired or not found. Please try again.");
    if (save->to_folder) {
        co_return co_await save_into_folder(std::move(context), std::move(save->download_id),
                                            std::move(*staged));
    }
    const auto chosen = save_destination(save->path, staged->path);
    if (!chosen) {
        (void)context->downloads.return_download(save->download_id, std::move(*staged));
        co_return http::error_response(400, chosen.error());
    }
    const auto& destination = *chosen;
    const auto created = create_parent_folders(destination);
    if (!created) {
        (void)context->downloads.return_download(save->download_id, std::move(*staged));
        co_return save_failed(created.error(), destination,
                              "Failed to create destination directory.");
    }
    // A move across file systems copies the whole file: it runs off the serving threads. Named,
    // not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    std::uint64_t size = 0;
    auto move = [&] {
        size = size_of(staged->path);
        return move_file(staged->path, destination);
    };
    const auto moved = co_await run_blocking(std::move(move));
    if (!moved) {
        remove_folders(*created);
        (void)context->downloads.return_download(save->download_id, std::move(*staged));
        co_return save_failed(moved.error(), destination,
                              "Failed to save file: " + system_error_text(moved.error().value()));
    }
    record_saved(*context, *staged, destination, size);
    co_return http::json_response(status::ok, {{"path", destination.string()}, {"saved", true}});
}

}  // namespace harvelo
