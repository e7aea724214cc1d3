/*
 * Converts between form-encoded text and lists of name and value pairs, keeping their order and
 * any duplicates. Both directions treat the space apart from the percent escapes, which the shared
 * percent-encoding functions handle.
 */
#include "url/form_urlencoded.hpp"

#include <algorithm>

#include "url/percent_encoding.hpp"
#include "url/utf8.hpp"

namespace harvelo {
namespace {

std::string decode_form_component(std::string_view text) {
    std::string spaced(text);
    // This must come before the decoding, or an escaped plus would turn into a space too:
    // "a+b%2Bc" has to give "a b+c".
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return to_valid_utf8(percent_decode(spaced));
}

void encode_form_component(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == ' ') {
            out.push_back('+');
        } else {
            percent_encode(out, std::string_view(&c, 1), kFormUrlencodedSet);
        }
    }
}

}  // namespace

NameValuePairs parse_form_urlencoded(std::string_view input) {
    NameValuePairs pairs;
    while (!input.empty()) {
        std::size_t end = std::min(input.find('&'), input.size());
        std::string_view sequence = input.substr(0, end);
        // The last sequence has no "&" after it, so the step is held to what is left.
        input.remove_prefix(std::min(end + 1, input.size()));
        // Empty sequences give no pair: "a=1&&b=2" yields two.
        if (sequence.empty()) continue;
        std::size_t equals = sequence.find('=');
        std::string_view name = sequence.substr(0, equals);
        std::string_view value =
            equals == sequence.npos ? std::string_view() : sequence.substr(equals + 1);
        pairs.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    return pairs;
}

std::string serialize_form_urlencoded(const NameValuePairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // The "=" written for each pair makes `out` non-empty after the first one, even if its
        // name and value are empty.
        if (!out.empty()) out.push_back('&');
        encode_form_component(out, name);
        out.push_back('=');
        encode_form_component(out, value);
    }
    return out;
}

}  // namespace harvelo
