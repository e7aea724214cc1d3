#include "http/multipart.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace harvelo::http {
namespace {

constexpr std::size_t max_header_block = 16 * 1024;

// Reads a parameter value, quoted or a bare token, from the front of `rest`, which is advanced
// past it. In a quoted value a backslash escapes only a quote or a backslash: a client that sends
// a Windows path as the file name (C:\x\y.wav) sends its backslashes unescaped.
std::string read_value(std::string_view& rest) {
    std::string value;
    if (rest.starts_with('"')) {
        std::size_t i = 1;
        for (; i < rest.size() && rest[i] != '"'; ++i) {
            if (rest[i] == '\\' && i + 1 < rest.size() &&
                (rest[i + 1] == '"' || rest[i + 1] == '\\')) {
                ++i;
            }
            value.push_back(rest[i]);
        }
        rest.remove_prefix(std::min(i + 1, rest.size()));
        return value;
    }
    const auto end = rest.find(';');
    value = trim(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return value;
}

// Fills `header` from a Content-Disposition value: form-data; name="..."; filename="...".
void read_disposition(std::string_view value, PartHeader& header) {
    auto rest = value;
    while (true) {
        const auto semicolon = rest.find(';');
        if (semicolon == std::string_view::npos) return;
        rest = trim(rest.substr(semicolon + 1));
        const auto equals = rest.find('=');
        if (equals == std::string_view::npos) return;
        const auto name = ascii_lowercase(trim(rest.substr(0, equals)));
        rest = trim(rest.substr(equals + 1));
        auto parameter = read_value(rest);
        if (name == "name") header.name = std::move(parameter);
        if (name == "filename") header.filename = std::move(parameter);
    }
}

}  // namespace

MultipartParser::MultipartParser(std::string_view boundary)
    : delimiter_{"\r\n--" + std::string{boundary}} {
    // The first delimiter may open the body without a line break before it.
    pending_ = "\r\n";
}

bool MultipartParser::feed(std::string_view bytes, PartHandler& handler) {
    while (state_ != State::Failed && state_ != State::Epilogue) {
        if (pending_.empty()) {
            // Parsed straight from the caller's bytes: only an unfinished tail is copied.
            const auto used = parse(bytes, handler);
            pending_.assign(bytes.substr(used));
            break;
        }
        // The tail kept from before is joined with as many new bytes again, and a delimiter's
        // length more: enough for a step to get past the tail, after which the parsing goes on
        // in the caller's bytes. A header block cut by a piece's end doubles the join each time.
        const auto kept = pending_.size();
        const auto joined = std::min(bytes.size(), kept + delimiter_.size());
        pending_.append(bytes.substr(0, joined));
        const auto used = parse(pending_, handler);
        if (used >= kept) {
            pending_.clear();
            bytes.remove_prefix(used - kept);
        } else {
            pending_.erase(0, used);
            bytes.remove_prefix(joined);
            if (bytes.empty()) break;
        }
    }
    if (state_ == State::Epilogue) pending_.clear();
    return state_ != State::Failed;
}

std::size_t MultipartParser::parse(std::string_view input, PartHandler& handler) {
    input_ = input;
    start_ = 0;
    bool progressed = true;
    while (progressed) {
        switch (state_) {
            case State::Preamble:
                progressed = skip_preamble();
                break;
            case State::AfterDelimiter:
                progressed = read_after_delimiter();
                break;
            case State::Headers:
                progressed = read_headers(handler);
                break;
            case State::Data:
                progressed = read_data(handler);
                break;
            case State::Epilogue:
                return input.size();
            case State::Failed:
                return start_;
        }
    }
    return start_;
}

std::string_view MultipartParser::rest() const { return input_.substr(start_); }

std::size_t MultipartParser::delimiter_start_at_end(std::string_view view) const {
    const std::string_view delimiter{delimiter_};
    for (auto length = std::min(view.size(), delimiter.size() - 1); length > 0; --length) {
        if (view.ends_with(delimiter.substr(0, length))) return length;
    }
    return 0;
}

void MultipartParser::consume(std::size_t count) { start_ += count; }

bool MultipartParser::skip_preamble() {
    const auto view = rest();
    const auto at = view.find(delimiter_);
    if (at == std::string_view::npos) {
        // Keep only what could be the start of a delimiter.
        consume(view.size() - delimiter_start_at_end(view));
        return false;
    }
    consume(at + delimiter_.size());
    state_ = State::AfterDelimiter;
    return true;
}

bool MultipartParser::read_after_delimiter() {
    const auto view = rest();
    if (view.size() < 2) return false;
    if (view.starts_with("--")) {
        state_ = State::Epilogue;
        return true;
    }
    const auto line_end = view.find("\r\n");
    if (line_end == std::string_view::npos) {
        if (view.size() > 1024) state_ = State::Failed;
        return false;
    }
    // Only transport padding may stand between a delimiter and its line break.
    if (!trim(view.substr(0, line_end)).empty()) {
        state_ = State::Failed;
        return false;
    }
    consume(line_end + 2);
    state_ = State::Headers;
    return true;
}

bool MultipartParser::read_headers(PartHandler& handler) {
    const auto view = rest();
    std::size_t block_end = 0;
    if (view.starts_with("\r\n")) {
        block_end = 0;  // a part without header lines
    } else if (const auto at = view.find("\r\n\r\n"); at != std::string_view::npos) {
        block_end = at + 2;
    } else {
        if (view.size() > max_header_block) state_ = State::Failed;
        return false;
    }
    if (block_end > max_header_block) {
        state_ = State::Failed;
        return false;
    }
    PartHeader header;
    auto block = view.substr(0, block_end);
    while (!block.empty()) {
        const auto line_end = block.find("\r\n");
        const auto line = block.substr(0, line_end);
        block.remove_prefix(line_end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            state_ = State::Failed;
            return false;
        }
        if (ascii_lowercase(trim(line.substr(0, colon))) == "content-disposition") {
            read_disposition(trim(line.substr(colon + 1)), header);
        }
    }
    consume(block_end + 2);
    handler.on_part(header);
    state_ = State::Data;
    return true;
}

bool MultipartParser::read_data(PartHandler& handler) {
    const auto view = rest();
    const auto at = view.find(delimiter_);
    if (at == std::string_view::npos) {
        // Everything but what could be the start of a delimiter is content.
        const auto safe = view.size() - delimiter_start_at_end(view);
        if (safe > 0) handler.on_data(view.substr(0, safe));
        consume(safe);
        return false;
    }
    if (at > 0) handler.on_data(view.substr(0, at));
    handler.on_part_end();
    consume(at + delimiter_.size());
    state_ = State::AfterDelimiter;
    return true;
}

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    const auto semicolon = content_type.find(';');
    if (ascii_lowercase(trim(content_type.substr(0, semicolon))) != "multipart/form-data") {
        return std::nullopt;
    }
    if (semicolon == std::string_view::npos) return std::nullopt;
    auto rest = content_type.substr(semicolon);
    while (true) {
        const auto next = rest.find(';');
        if (next == std::string_view::npos) return std::nullopt;
        rest = trim(rest.substr(next + 1));
        const auto equals = rest.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const auto name = ascii_lowercase(trim(rest.substr(0, equals)));
        rest = trim(rest.substr(equals + 1));
        auto value = read_value(rest);
        if (name == "boundary") {
            if (value.empty() || value.size() > 200) return std::nullopt;
            return value;
        }
    }
}

}  // namespace harvelo::http
