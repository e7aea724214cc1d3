#include "ytdlp/slim_dump.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace harvelo {
namespace {

using nlohmann::json;

constexpr std::size_t max_text_bytes = 1000;
constexpr std::size_t max_entries = 10'000;

// Where in the dump a kept container lies.
enum class Place { root, thumbnails, formats, entries, thumbnail, format, entry };

struct Frame {
    Place place;
    json* value;
};

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::ranges::find(names, name) != names.end();
}

// The members of an object at `place` that the routes read.
bool is_read(Place place, std::string_view name) {
    switch (place) {
        case Place::root:
            return is_one_of(name, {"_type", "id", "title", "channel", "uploader", "duration",
                                    "thumbnail", "thumbnails", "formats", "entries"});
        case Place::thumbnail:
            return name == "url";
        case Place::format:
            return is_one_of(name,
                             {"vcodec", "acodec", "abr", "ext", "height", "format_id", "filesize"});
        case Place::entry:
            return is_one_of(name, {"id", "title", "url", "duration"});
        default:
            return false;
    }
}

// The kept list that a member of the root of this name is.
std::optional<Place> list_named(std::string_view name) {
    if (name == "thumbnails") return Place::thumbnails;
    if (name == "formats") return Place::formats;
    if (name == "entries") return Place::entries;
    return std::nullopt;
}

// What the objects of a kept list are.
std::optional<Place> item_of(Place list) {
    switch (list) {
        case Place::thumbnails:
            return Place::thumbnail;
        case Place::formats:
            return Place::format;
        case Place::entries:
            return Place::entry;
        default:
            return std::nullopt;
    }
}

bool is_address(std::string_view name) { return name == "url" || name == "thumbnail"; }

// The SAX handler: builds the kept part of the document as the parser reads it, and counts how
// deep it is inside a container that is not kept, instead of remembering those.
class SlimDump {
  public:
    json result;

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return scalar(value); }
    bool binary(json::binary_t&) { return scalar(nullptr); }

    bool string(json::string_t& text) {
        if (!is_address(key_)) return scalar(std::string{utf8_prefix(text, max_text_bytes)});
        if (text.size() <= max_text_bytes) return scalar(text);
        // Left out like a member that is not a string, an earlier one of the name included.
        if (json* object = member_object()) object->erase(key_);
        return done_with_value();
    }

    bool key(json::string_t& name) {
        if (skipped_ == 0) {
            key_ = name;
            key_read_ = is_read(frames_.back().place, name);
        }
        return true;
    }

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    // The object in which the value being read would be kept, under `key_`; none when it is
    // not kept.
    json* member_object() {
        if (skipped_ > 0 || frames_.empty() || !frames_.back().value->is_object() || !key_read_) {
            return nullptr;
        }
        return frames_.back().value;
    }

    bool done_with_value() {
        key_read_ = false;
        return true;
    }

    template <class Value>
    bool scalar(Value&& value) {
        if (json* object = member_object()) (*object)[key_] = std::forward<Value>(value);
        return done_with_value();
    }

    // The container that a new one at this point becomes, when it is kept.
    std::optional<Frame> kept_container(json::value_t type) {
        if (frames_.empty()) {
            if (type != json::value_t::object) return std::nullopt;
            result = json::object();
            return Frame{Place::root, &result};
        }
        const auto [place, parent] = frames_.back();
        if (place == Place::root && key_read_ && type == json::value_t::array) {
            if (const auto list_place = list_named(key_)) {
                auto& list = (*parent)[key_] = json::array();
                return Frame{*list_place, &list};
            }
        }
        if (const auto item_place = item_of(place);
            item_place && type == json::value_t::object && parent->size() < max_entries) {
            parent->push_back(json::object());
            return Frame{*item_place, &parent->back()};
        }
        return std::nullopt;
    }

    bool open(json::value_t type) {
        if (skipped_ > 0) {
            ++skipped_;
            return true;
        }
        if (const auto frame = kept_container(type)) {
            frames_.push_back(*frame);
        } else {
            // A container where a kept member was: the member is no longer what it was.
            if (json* object = member_object()) object->erase(key_);
            ++skipped_;
        }
        return done_with_value();
    }

    bool close() {
        if (skipped_ > 0) {
            --skipped_;
        } else {
            frames_.pop_back();
        }
        return true;
    }

    std::vector<Frame> frames_;
    std::size_t skipped_ = 0;
    std::string key_;
    bool key_read_ = false;
};

}  // namespace

std::optional<json> read_slim_dump(std::FILE* file) {
    SlimDump dump;
    if (!json::sax_parse(file, &dump)) return std::nullopt;
    return std::move(dump.result);
}

}  // namespace harvelo
