#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harvelo {

using NameValuePairs = std::vector<std::pair<std::string, std::string>>;

// The application/x-www-form-urlencoded parser: "&"-separated pairs split at their first "=",
// "+" read as a space, percent escapes decoded, results as UTF-8 (invalid bytes become U+FFFD).
NameValuePairs parse_form_urlencoded(std::string_view input);

// The matching serializer: "+" for a space, every other byte outside the unreserved few as %XX.
std::string serialize_form_urlencoded(const NameValuePairs& pairs);

}  // namespace harvelo
