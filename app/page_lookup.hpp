#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace harvelo {

// The embedded file chosen for a request of the page scheme.
struct PageMatch {
    std::string path;  // the embedded file's path: "/index.html"
    bool fallback;     // true when it was found by one of the fallbacks, not the path itself
};

// Chooses the embedded file for a request path. Drops one trailing "/", percent-decodes (invalid
// UTF-8 becomes U+FFFD), takes "" as "index.html", drops one leading "/", then tries the path,
// the path + ".html", the path + "/index.html" and at last "index.html". Nothing when even
// "index.html" is missing. `exists` tells whether an embedded file has the given path.
std::optional<PageMatch> find_page_file(std::string_view request_path,
                                        const std::function<bool(std::string_view)>& exists);

// The content type of a page file, from its name and, for unknown names, its first bytes.
std::string_view content_type_for(std::string_view path, std::string_view content);

}  // namespace harvelo
