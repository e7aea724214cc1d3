// The basic URL parser of the WHATWG URL Standard, as a state machine over code points.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/text.hpp"
#include "url/host.hpp"
#include "url/percent_encoding.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace harvelo {
namespace {

// Lies above the last Unicode code point, 0x10FFFF, so no decoded character can be mistaken for
// the end of the input.
constexpr char32_t kEnd = 0xFFFFFFFF;

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool is_single_dot_segment(std::string_view segment) {
    return segment == "." || ascii_iequals(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
    return segment == ".." || ascii_iequals(segment, ".%2e") || ascii_iequals(segment, "%2e.") ||
           ascii_iequals(segment, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

// The letter and its ":" or "|" must be the whole text or be followed by a delimiter: "C:/x"
// counts, "C:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view text) {
    if (text.size() < 2 || !is_ascii_alpha(text[0]) || (text[1] != ':' && text[1] != '|')) {
        return false;
    }
    return text.size() == 2 || std::u32string_view(U"/\\?#").find(text[2]) != text.npos;
}

std::size_t code_point_count(std::string_view utf8) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so the two bytes of "é" count as
    // one. The authority state needs this to turn a length in buffer_ into a distance in input_.
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }));
}

void encode_code_point(std::string& out, char32_t c, const EncodeSet& set) {
    // The code point becomes UTF-8 first because escapes stand for bytes: "é" is written as
    // "%C3%A9".
    std::string utf8;
    append_utf8(utf8, c);
    percent_encode(out, utf8, set);
}

// Leading and trailing C0 controls and spaces go, and so does every tab and newline.
std::u32string preprocess(std::string_view input) {
    std::u32string text = decode_utf8(input);
    auto is_c0_or_space = [](char32_t c) { return c <= 0x20; };
    auto first = std::find_if_not(text.begin(), text.end(), is_c0_or_space);
    // For blank input `first` is the end and `last` the beginning. The loop tests with "<" rather
    // than "!=" so that it then does nothing and the result is empty.
    auto last = std::find_if_not(text.rbegin(), text.rend(), is_c0_or_space).base();
    std::u32string trimmed;
    for (auto it = first; it < last; ++it) {
        if (*it != '\t' && *it != '\n' && *it != '\r') trimmed.push_back(*it);
    }
    return trimmed;
}

// The state names the method that reads the next code point; step maps each value to the method of
// the same name.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Reads one input into url_ and is used once, since run moves the result out. Each state method
// takes the current code point, stores what it learns in url_ or buffer_, and chooses the next
// state. Returning false makes the whole URL invalid.
class UrlParser {
  public:
    UrlParser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

    std::optional<Url> run() {
        auto size = static_cast<std::ptrdiff_t>(input_.size());
        // The loop runs one step past the last character so that the current state sees kEnd and
        // can finish its component. A state that reconsumes kEnd steps back by one, and the loop
        // then delivers kEnd again to the new state.
        for (pointer_ = 0; pointer_ <= size; ++pointer_) {
            if (!step(pointer_ < size ? input_[pointer_] : kEnd)) return std::nullopt;
        }
        return std::move(url_);
    }

  private:
    bool step(char32_t c) {
        switch (state_) {
            case State::scheme_start:
                return scheme_start(c);
            case State::scheme:
                return scheme(c);
            case State::no_scheme:
                return no_scheme(c);
            case State::special_relative_or_authority:
                return special_relative_or_authority(c);
            case State::path_or_authority:
                return path_or_authority(c);
            case State::relative:
                return relative(c);
            case State::relative_slash:
                return relative_slash(c);
            case State::special_authority_slashes:
                return special_authority_slashes(c);
            case State::special_authority_ignore_slashes:
                return special_authority_ignore_slashes(c);
            case State::authority:
                return authority(c);
            case State::host:
                return host(c);
            case State::port:
                return port(c);
            case State::file:
                return file(c);
            case State::file_slash:
                return file_slash(c);
            case State::file_host:
                return file_host(c);
            case State::path_start:
                return path_start(c);
            case State::path:
                return path(c);
            case State::opaque_path:
                return opaque_path(c);
            case State::query:
                return query(c);
            case State::fragment:
                return fragment(c);
        }
        return false;
    }

    // The text after the current code point. The bound matters at kEnd, where pointer_ + 1 is past
    // the size and substr would throw.
    std::u32string_view remaining() const {
        return std::u32string_view(input_).substr(
            std::min(static_cast<std::size_t>(pointer_ + 1), input_.size()));
    }
    bool remaining_starts_with(char32_t c) const { return remaining().starts_with(c); }
    std::u32string_view rest_from_pointer() const {
        return std::u32string_view(input_).substr(
            std::min(static_cast<std::size_t>(pointer_), input_.size()));
    }

    // Reads the current code point again in the next state.
    bool reconsume_in(State state) {
        state_ = state;
        // The loop's increment cancels this step back. At the first character it leaves -1 for a
        // moment, which is why pointer_ is signed.
        --pointer_;
        return true;
    }
    bool go(State state) {
        state_ = state;
        return true;
    }

    // Depends on url_.scheme, so it is meaningful only after a state has set the scheme.
    bool special() const { return url_.is_special(); }
    // A backslash counts as a slash in special schemes only; elsewhere it is an ordinary
    // character.
    bool ends_component(char32_t c) const {
        return c == kEnd || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
    }
    // Works before any path is read, as the variant starts out as an empty list. It throws once
    // the path is opaque.
    std::vector<std::string>& segments() { return std::get<std::vector<std::string>>(url_.path); }

    void shorten_path() {
        auto& path = segments();
        if (url_.scheme == "file" && path.size() == 1 &&
            is_normalized_windows_drive_letter(path[0])) {
            return;
        }
        if (!path.empty()) path.pop_back();
    }

    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    bool start_query() {
        // An empty query differs from an absent one: the serializer writes "?" for the first and
        // nothing for the second.
        url_.query = "";
        return go(State::query);
    }
    bool start_fragment() {
        url_.fragment = "";
        return go(State::fragment);
    }

    bool scheme_start(char32_t c) {
        if (!is_ascii_alpha(c)) return reconsume_in(State::no_scheme);
        buffer_.push_back(ascii_lower(static_cast<char>(c)));
        return go(State::scheme);
    }

    bool scheme(char32_t c) {
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer_.push_back(ascii_lower(static_cast<char>(c)));
            return true;
        }
        if (c != ':') {
            buffer_.clear();
            // The characters read so far were not a scheme, so reading starts over. The loop's
            // increment turns -1 into 0, and "foo/bar" is read again from its "f" as a relative
            // reference.
            pointer_ = -1;
            return go(State::no_scheme);
        }
        // The exchange also empties buffer_, which the authority and path states expect to find
        // empty.
        url_.scheme = std::exchange(buffer_, {});
        if (url_.scheme == "file") return go(State::file);
        // With a base of the same special scheme, "https:b" is a relative reference; without one,
        // "b" would be read as the host.
        if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
            return go(State::special_relative_or_authority);
        }
        if (special()) return go(State::special_authority_slashes);
        if (remaining_starts_with('/')) {
            // Skips the slash just seen, so the next state looks at the character after it: a
            // second slash starts an authority, anything else a path.
            ++pointer_;
            return go(State::path_or_authority);
        }
        url_.path = std::string();
        return go(State::opaque_path);
    }

    bool no_scheme(char32_t c) {
        // Without a base, text that has no scheme is invalid. A base with an opaque path has no
        // segments to resolve against, so it accepts a fragment only: "#x" on "mailto:a" gives
        // "mailto:a#x".
        if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) return false;
        if (base_->has_opaque_path()) {
            url_.scheme = base_->scheme;
            url_.path = base_->path;
            url_.query = base_->query;
            return start_fragment();
        }
        return reconsume_in(base_->scheme == "file" ? State::file : State::relative);
    }

    bool special_relative_or_authority(char32_t c) {
        if (c == '/' && remaining_starts_with('/')) {
            ++pointer_;
            return go(State::special_authority_ignore_slashes);
        }
        return reconsume_in(State::relative);
    }

    bool path_or_authority(char32_t c) {
        return c == '/' ? go(State::authority) : reconsume_in(State::path);
    }

    bool relative(char32_t c) {
        // The scheme must be set before the next line, because special() reads it to decide
        // whether a backslash counts as a slash.
        url_.scheme = base_->scheme;
        if (c == '/' || (special() && c == '\\')) return go(State::relative_slash);
        copy_authority_from_base();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') return start_query();
        if (c == '#') return start_fragment();
        if (c == kEnd) return true;
        // Reached when the reference has a path of its own. The base's query is dropped and its
        // last segment gives way: "c" on "/a/b?q" gives "/a/c".
        url_.query.reset();
        shorten_path();
        return reconsume_in(State::path);
    }

    bool relative_slash(char32_t c) {
        if (special() && (c == '/' || c == '\\')) {
            return go(State::special_authority_ignore_slashes);
        }
        if (c == '/') return go(State::authority);
        // A single slash keeps the base's host and starts a new path, so url_.path is left empty.
        copy_authority_from_base();
        return reconsume_in(State::path);
    }

    bool special_authority_slashes(char32_t c) {
        if (c == '/' && remaining_starts_with('/')) {
            ++pointer_;
            return go(State::special_authority_ignore_slashes);
        }
        return reconsume_in(State::special_authority_ignore_slashes);
    }

    bool special_authority_ignore_slashes(char32_t c) {
        return c == '/' || c == '\\' ? true : reconsume_in(State::authority);
    }

    // Splits the text before an "@" into username and password at its first ":".
    void take_user_info() {
        // Runs at each "@", and password_token_seen_ lasts from one call to the next. In "a:b@c@h"
        // the first call stores "a" and "b", and the second appends "%40c" to the password.
        for (char byte : buffer_) {
            if (byte == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            auto& target = password_token_seen_ ? url_.password : url_.username;
            percent_encode(target, std::string_view(&byte, 1), kUserinfoSet);
        }
        buffer_.clear();
    }

    bool authority(char32_t c) {
        if (c == '@') {
            // A further "@" shows that the earlier one belonged to the user info, so it is put
            // back in encoded form.
            if (at_sign_seen_) buffer_.insert(0, "%40");
            at_sign_seen_ = true;
            take_user_info();
            return true;
        }
        if (ends_component(c)) {
            if (at_sign_seen_ && buffer_.empty()) return false;
            pointer_ -= static_cast<std::ptrdiff_t>(code_point_count(buffer_) + 1);
            buffer_.clear();
            return go(State::host);
        }
        append_utf8(buffer_, c);
        return true;
    }

    bool set_host_from_buffer() {
        auto parsed = parse_host(buffer_, !special());
        if (!parsed) return false;
        url_.host = std::move(*parsed);
        buffer_.clear();
        return true;
    }

    bool host(char32_t c) {
        // Inside brackets a colon is part of an IPv6 address, as in "[::1]:80", where only the
        // last one starts the port.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty() || !set_host_from_buffer()) return false;
            return go(State::port);
        }
        if (ends_component(c)) {
            // A special scheme must have a host here, while other schemes may have an empty one.
            if (special() && buffer_.empty()) return false;
            if (!set_host_from_buffer()) return false;
            return reconsume_in(State::path_start);
        }
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        append_utf8(buffer_, c);
        return true;
    }

    bool port(char32_t c) {
        if (is_ascii_digit(c)) {
            buffer_.push_back(static_cast<char>(c));
            return true;
        }
        if (!ends_component(c)) return false;
        if (!buffer_.empty()) {
            unsigned long value = 0;
            // Capping at 65536 keeps a long row of digits from overflowing, and the capped value
            // still fails the next check.
            for (char digit : buffer_) value = std::min(value * 10 + (digit - '0'), 65536UL);
            if (value > 65535) return false;
            auto number = static_cast<std::uint16_t>(value);
            url_.port = number == default_port(url_.scheme) ? std::nullopt : std::optional(number);
            buffer_.clear();
        }
        return reconsume_in(State::path_start);
    }

    bool file(char32_t c) {
        url_.scheme = "file";
        // Empty rather than absent, so that the serializer writes the "//" after "file:".
        url_.host = "";
        if (c == '/' || c == '\\') return go(State::file_slash);
        if (base_ == nullptr || base_->scheme != "file") return reconsume_in(State::path);
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') return start_query();
        if (c == '#') return start_fragment();
        if (c == kEnd) return true;
        url_.query.reset();
        // A reference with its own drive letter replaces the base's whole path; otherwise the
        // base's last segment alone is removed.
        if (starts_with_windows_drive_letter(rest_from_pointer())) {
            segments().clear();
        } else {
            shorten_path();
        }
        return reconsume_in(State::path);
    }

    bool file_slash(char32_t c) {
        if (c == '/' || c == '\\') return go(State::file_host);
        if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            const auto& base_path = std::get<std::vector<std::string>>(base_->path);
            if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_path.empty() &&
                is_normalized_windows_drive_letter(base_path[0])) {
                segments().push_back(base_path[0]);
            }
        }
        return reconsume_in(State::path);
    }

    bool file_host(char32_t c) {
        if (!(c == kEnd || c == '/' || c == '\\' || c == '?' || c == '#')) {
            append_utf8(buffer_, c);
            return true;
        }
        // A drive letter right after "file://" is the start of the path, not a host.
        if (is_windows_drive_letter(buffer_)) return reconsume_in(State::path);
        if (buffer_.empty()) {
            url_.host = "";
            return reconsume_in(State::path_start);
        }
        if (!set_host_from_buffer()) return false;
        // For files this host means the same as none, so both spellings end up as one record.
        if (url_.host == "localhost") url_.host = "";
        return reconsume_in(State::path_start);
    }

    bool path_start(char32_t c) {
        if (special()) {
            return c == '/' || c == '\\' ? go(State::path) : reconsume_in(State::path);
        }
        if (c == '?') return start_query();
        if (c == '#') return start_fragment();
        if (c == kEnd) return true;
        return c == '/' ? go(State::path) : reconsume_in(State::path);
    }

    // Adds the finished segment to the path or applies it as a dot segment. When no slash follows
    // a dot segment, an empty segment keeps the final slash: "/a/b/.." gives "/a/", while
    // "/a/../b" gives "/b".
    void end_segment(bool at_slash) {
        if (is_double_dot_segment(buffer_)) {
            shorten_path();
            if (!at_slash) segments().emplace_back();
        } else if (is_single_dot_segment(buffer_)) {
            if (!at_slash) segments().emplace_back();
        } else {
            // The first segment may be a drive letter that file_host left in buffer_. Its "|"
            // becomes ":", the form shorten_path recognizes.
            if (url_.scheme == "file" && segments().empty() && is_windows_drive_letter(buffer_)) {
                buffer_[1] = ':';
            }
            segments().push_back(buffer_);
        }
        buffer_.clear();
    }

    bool path(char32_t c) {
        bool at_slash = c == '/' || (special() && c == '\\');
        if (!(c == kEnd || at_slash || c == '?' || c == '#')) {
            encode_code_point(buffer_, c, kPathSet);
            return true;
        }
        end_segment(at_slash);
        if (c == '?') return start_query();
        if (c == '#') return start_fragment();
        return true;
    }

    bool opaque_path(char32_t c) {
        if (c == '?') return start_query();
        if (c == '#') return start_fragment();
        if (c == kEnd) return true;
        auto& path = std::get<std::string>(url_.path);
        // A space right before the query or fragment is encoded so it survives serialization.
        if (c == ' ' && (remaining_starts_with('?') || remaining_starts_with('#'))) {
            path += "%20";
        } else {
            encode_code_point(path, c, kC0ControlSet);
        }
        return true;
    }

    bool query(char32_t c) {
        // The query is gathered raw and encoded in one go at its end, with a set that depends on
        // whether the scheme is special.
        if (c != '#' && c != kEnd) {
            append_utf8(buffer_, c);
            return true;
        }
        percent_encode(*url_.query, buffer_, special() ? kSpecialQuerySet : kQuerySet);
        buffer_.clear();
        return c == '#' ? start_fragment() : true;
    }

    bool fragment(char32_t c) {
        if (c != kEnd) encode_code_point(*url_.fragment, c, kFragmentSet);
        return true;
    }

    std::u32string input_;
    // May be null, and is not owned: it must outlive run. The relative states are entered only
    // when it is set.
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    std::ptrdiff_t pointer_ = 0;
    // UTF-8 text of the component being read. A state empties it before moving on, except that
    // file_host hands a drive letter over to path.
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// "file" is named apart because it is special yet has no default port.
bool Url::is_special() const { return scheme == "file" || default_port(scheme).has_value(); }

std::optional<Url> parse_url(std::string_view input, const Url* base) {
    return UrlParser(preprocess(input), base).run();
}

}  // namespace harvelo
