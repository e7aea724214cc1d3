#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace harvelo::http {

struct PartHeader {
    std::string name;                     // the form field's name; empty when not given
    std::optional<std::string> filename;  // present for file fields
};

// Receives the parts of a multipart body as the parser finds them.
class PartHandler {
  public:
    virtual ~PartHandler() = default;
    virtual void on_part(const PartHeader& header) = 0;
    virtual void on_data(std::string_view bytes) = 0;
    virtual void on_part_end() = 0;
};

// A streaming reader of multipart/form-data bodies: fed the body piece by piece, it hands part
// contents on as they arrive and keeps only what may be the start of a delimiter (plus one
// header block of at most 16 KiB), so memory stays flat whatever the size of a part.
class MultipartParser {
  public:
    explicit MultipartParser(std::string_view boundary);

    // Feeds the next bytes of the body. False once the body was found malformed; after that,
    // feeding does nothing.
    bool feed(std::string_view bytes, PartHandler& handler);
    // Whether the closing delimiter was read.
    bool finished() const { return state_ == State::Epilogue; }
    // Whether a part's content was being read when the input stopped.
    bool in_part() const { return state_ == State::Data; }

  private:
    enum class State { Preamble, AfterDelimiter, Headers, Data, Epilogue, Failed };
    // Each step consumes what it can; false when it needs more input.
    bool skip_preamble();
    bool read_after_delimiter();
    bool read_headers(PartHandler& handler);
    bool read_data(PartHandler& handler);
    void consume(std::size_t count);
    // Runs the steps over `input`; gives how many of its bytes they consumed.
    std::size_t parse(std::string_view input, PartHandler& handler);
    // What the steps have not consumed yet of the input being parsed.
    std::string_view rest() const;
    // The length of the longest end of `view` that is a beginning of the delimiter.
    std::size_t delimiter_start_at_end(std::string_view view) const;

    std::string delimiter_;  // "\r\n--" followed by the boundary
    // The unconsumed tail of the input so far, at most a header block or a delimiter's length.
    std::string pending_;
    std::string_view input_;  // what `parse` runs over: `pending_` or the caller's bytes
    std::size_t start_ = 0;   // bytes of input_ already consumed
    State state_ = State::Preamble;
};

// The boundary of a "multipart/form-data; boundary=..." content type, or nothing.
std::optional<std::string> multipart_boundary(std::string_view content_type);

}  // namespace harvelo::http
