/*
 * Reads a multipart body chunk by chunk, so the file is never held whole in memory. read_form
 * feeds each chunk to the parser, which reports parts to FormBuilder; the builder gathers text
 * itself and passes file bytes on to FileWriter. Passing a limit is only noted there, and
 * read_form looks for it after each chunk and turns it into a refusal. Builder and writer keep
 * references to the form, the field names and the target, which must outlive them.
 */
#include "http/form.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "base/fd.hpp"
#include "http/multipart.hpp"
#include "sys/system_error.hpp"

namespace harvelo::http {
namespace {

// Writes the file part to disk. Failures are remembered, not raised: the rest of the body is
// still read so that the request can be answered.
class FileWriter {
  public:
    explicit FileWriter(const FileTarget& target) : target_{target} {}
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Starts the file again, empty (a later file part replaces an earlier one).
    void restart(FormFile& file) {
        fd_.reset();
        file = FormFile{};
        if (!folder_ready_) {
            const auto created = target_.create_folder();
            if (!created) folder_error_ = created.error();
            folder_ready_ = created.has_value();
        }
        file.folder_error = folder_error_;
        if (!folder_ready_) return;
        // O_NOFOLLOW makes the open fail when the path's last component is a symbolic link. The
        // mode 0600 applies only to a file created here; an existing one is emptied and keeps its
        // own.
        fd_.reset(::open(target_.path.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd_.get() < 0) file.write_error = errno_code(errno);
    }

    void write(std::string_view bytes, FormFile& file) {
        file.size += bytes.size();
        // The size grows before the check: with max_bytes 10, pieces of 6 and 6 bytes make 12, so
        // the second is not written and the first stays on disk.
        too_large_ = too_large_ || file.size > target_.max_bytes;
        if (fd_.get() < 0 || too_large_) return;
        if (auto written = write_all(fd_.get(), bytes); !written) {
            file.write_error = written.error();
            // With the descriptor gone, later pieces are counted but not written, so no later
            // write replaces this error.
            fd_.reset();
        }
    }

    void finish(FormFile& file) {
        // Closing can report a failure that the writes before it did not.
        if (auto closed = fd_.close(); !closed) file.write_error = closed.error();
    }

    // Whether a file grew past the target's `max_bytes`.
    bool too_large() const { return too_large_; }

  private:
    const FileTarget& target_;
    bool too_large_ = false;
    bool folder_ready_ = false;
    std::optional<std::error_code> folder_error_;
    UniqueFd fd_;
};

class FormBuilder final : public PartHandler {
  public:
    FormBuilder(Form& form, const FieldNames& text_fields, const std::optional<FileTarget>& target)
        : form_{form}, text_fields_{text_fields}, target_{target} {
        if (target_) writer_.emplace(*target_);
    }

    void on_part(const PartHeader& header) override {
        name_ = header.name;
        in_file_ = target_ && writer_ && name_ == target_->field;
        // The file field goes first: a name that is also among the text fields is treated as the
        // file.
        in_text_ = !in_file_ && std::ranges::find(text_fields_, name_) != text_fields_.end();
        text_.clear();
        if (in_file_) {
            writer_->restart(form_.file.emplace());
            // Set after restart, which replaces the whole FormFile and would wipe the name.
            form_.file->client_name = header.filename;
        }
    }

    void on_data(std::string_view bytes) override {
        if (in_file_) {
            writer_->write(bytes, *form_.file);
        } else if (!in_text_) {
            return;
        } else if (text_.size() + bytes.size() > max_text_field) {
            // The piece that would pass the limit is not appended: 65,530 bytes held and 10 more
            // make 65,540, over 65,536. Only the first such field is remembered.
            if (!too_large_) too_large_ = name_;
        } else {
            text_.append(bytes);
        }
    }

    void on_part_end() override {
        if (in_file_) writer_->finish(*form_.file);
        // Stored only when the part ends, so a later part of the same name replaces the earlier
        // text whole.
        if (in_text_) form_.fields.insert_or_assign(name_, std::move(text_));
        in_file_ = false;
        in_text_ = false;
    }

    // A part the body ended in the middle of counts as present and empty.
    void cut_short() {
        if (in_file_) {
            writer_->finish(*form_.file);
            // Only the reported size becomes 0; the bytes already written stay on disk.
            form_.file->size = 0;
        }
        if (in_text_) form_.fields.insert_or_assign(name_, std::string{});
    }

    // The name of the first kept field found over the limit.
    const std::optional<std::string>& too_large() const { return too_large_; }
    // Whether the file grew past its limit.
    bool file_too_large() const { return writer_ && writer_->too_large(); }

  private:
    Form& form_;
    const FieldNames& text_fields_;
    const std::optional<FileTarget>& target_;
    std::optional<FileWriter> writer_;
    std::string name_;
    std::string text_;
    bool in_file_ = false;
    bool in_text_ = false;
    std::optional<std::string> too_large_;
};

Response refuse(std::string_view reason) {
    return text_response(bhttp::status::bad_request, std::string{reason});
}

// A refusal in the service's JSON form after which the connection ends, the body unread.
Response refusal_closing(std::uint16_t status, std::string_view detail) {
    auto response = error_response(status, detail);
    header_of(response).set(bhttp::field::connection, "close");
    return response;
}

}  // namespace

std::string Form::text(std::string_view name, std::string_view fallback) const {
    const auto it = fields.find(name);
    // The result is a copy, so it stays valid after the form is gone.
    return std::string{it == fields.end() ? fallback : std::string_view{it->second}};
}

bool Form::checked(std::string_view name) const {
    const auto it = fields.find(name);
    return it != fields.end() && it->second == "on";
}

boost::asio::awaitable<std::expected<Form, Response>> read_form(
    Request& request, const FieldNames& text_fields, const std::optional<FileTarget>& file_target) {
    const auto boundary = multipart_boundary(request.header[bhttp::field::content_type]);
    if (!boundary) {
        co_return std::unexpected(refuse("Expected a multipart/form-data request with a boundary"));
    }
    Form form;
    FormBuilder builder{form, text_fields, file_target};
    MultipartParser parser{*boundary};
    // Each read reuses this buffer, so the views given to the builder hold only during that feed;
    // it must copy or write them out at once.
    std::vector<char> chunk(256 * 1024);
    bool readable = true;
    while (true) {
        auto got = co_await request.body.read_some(chunk);
        if (!got) co_return std::unexpected(refuse("The request body ended early"));
        // A read of zero bytes marks the end of the body.
        if (*got == 0) break;
        // Once feed returns false the parser is not called again, but the body is still read to
        // its end and what was gathered is kept.
        if (readable) readable = parser.feed({chunk.data(), *got}, builder);
        if (const auto& field = builder.too_large()) {
            co_return std::unexpected(
                refuse("The form field \"" + *field + "\" is larger than 64 KiB"));
        }
        if (builder.file_too_large())
            co_return std::unexpected(refusal_closing(413, file_target->too_large));
    }
    // The part still open has had no on_part_end, so its file is closed, or its text field stored
    // empty, here.
    if (parser.in_part()) builder.cut_short();
    co_return form;
}

}  // namespace harvelo::http
