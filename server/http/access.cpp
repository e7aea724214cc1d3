/*
 * Decides from a request's method, target and header fields whether it may be served. The
 * Authorization field is looked at first and the query only when that field gives no token;
 * whichever is found goes through the same comparison. The bearer token and the parts of the
 * target are views into the request, which must outlive them.
 */
#include "http/access.hpp"

#include <boost/beast/core/string.hpp>

#include "url/form_urlencoded.hpp"

namespace harvelo::http {
namespace {

constexpr std::string_view bearer_prefix = "Bearer ";

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view query_of(std::string_view target) {
    const auto mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

bool is_get_or_head(const bhttp::request_header<>& request) {
    return request.method() == bhttp::verb::get || request.method() == bhttp::verb::head;
}

// The token of the one Authorization field, when that field uses the Bearer scheme.
std::string_view bearer_token(const bhttp::request_header<>& request) {
    // A repeated field gives no token, just as a missing one does.
    if (request.count(bhttp::field::authorization) != 1) return {};
    const std::string_view value = request[bhttp::field::authorization];
    // The scheme's case does not matter: "bearer abc" gives "abc".
    if (value.size() < bearer_prefix.size() ||
        !boost::beast::iequals(value.substr(0, bearer_prefix.size()), bearer_prefix)) {
        return {};
    }
    return value.substr(bearer_prefix.size());
}

// The token in the query of a download link, when it is given exactly once.
std::string query_token(const bhttp::request_header<>& request) {
    if (!is_get_or_head(request) || !path_of(request.target()).starts_with("/download/")) return {};
    std::string token;
    int count = 0;
    for (auto& [name, value] : parse_form_urlencoded(query_of(request.target()))) {
        // A second "token" raises the count to 2, so "token=a&token=b" gives an empty result, not
        // "a".
        if (name == "token" && ++count == 1) token = std::move(value);
    }
    return count == 1 ? token : std::string{};
}

}  // namespace

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Differences gather by OR with no early exit, so the place of the first mismatch does not
        // show in the time taken.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

bool AccessPolicy::is_public(const bhttp::request_header<>& request) {
    return is_get_or_head(request) && path_of(request.target()) == "/health";
}

bool AccessPolicy::authorised(const bhttp::request_header<>& request) const {
    // Without this, an empty token would equal the empty text of a request that shows none.
    if (token.empty()) return false;
    const auto shown = bearer_token(request);
    // A bearer token that is present settles it: a wrong one is refused even with the right one in
    // the query.
    if (!shown.empty()) return equal_in_constant_time(shown, token);
    return equal_in_constant_time(query_token(request), token);
}

Response AccessPolicy::refusal() {
    Response response = error_response(401, "Not authorised.");
    auto& header = header_of(response);
    header.set(bhttp::field::www_authenticate, "Bearer");
    header.set(bhttp::field::connection, "close");
    return response;
}

}  // namespace harvelo::http
