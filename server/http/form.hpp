#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "http/request.hpp"

namespace harvelo::http {

// Where the file field of a form goes: its bytes are written to `path` as they arrive, once
// `create_folder` has made the folder of `path` when the first such part begins. A file that
// grows past `max_bytes` ends the reading: the form is refused with 413, `too_large` as its
// detail, and the connection closed, the rest of the body unread.
struct FileTarget {
    std::string field;
    std::filesystem::path path;
    std::function<std::expected<void, std::error_code>()> create_folder;
    std::uint64_t max_bytes = UINT64_MAX;
    std::string too_large = {};
};

struct FormFile {
    // The file name the client gave in the part's header, as it gave it (it may hold a path).
    std::optional<std::string> client_name;
    std::uint64_t size = 0;  // bytes received, whether or not they could be written
    // Why the file's folder could not be created, when it could not.
    std::optional<std::error_code> folder_error;
    // Why the file could not be created or written, when it could not.
    std::optional<std::error_code> write_error;
};

// A multipart form as read: the text fields (the last part of a name wins) and the file.
struct Form {
    std::map<std::string, std::string, std::less<>> fields;
    std::optional<FormFile> file;

    // The field's text, or `fallback` when the form has no such field.
    std::string text(std::string_view name, std::string_view fallback = {}) const;
    // Whether the check box `name` is ticked: its field holds "on", what a ticked box without a
    // value of its own sends; an absent field, or any other value, is not ticked.
    bool checked(std::string_view name) const;
};

// The most a text field may hold.
inline constexpr std::size_t max_text_field = 64 * 1024;

// The names of the text fields a route reads; parts with other names are read past unstored.
using FieldNames = std::vector<std::string_view>;

// Reads the request body as multipart/form-data, keeping the text fields named in `text_fields`
// and the file of `file_target`. A body that turns out malformed ends the reading as if the form
// had ended there; a part cut short counts as empty. Refusals: a request that is not a multipart
// form, a kept text field over 64 KiB (named in the refusal), a file over its `max_bytes`, a
// connection lost mid-body (the answer then goes nowhere).
[[nodiscard]] boost::asio::awaitable<std::expected<Form, Response>> read_form(
    Request& request, const FieldNames& text_fields, const std::optional<FileTarget>& file_target);

}  // namespace harvelo::http
