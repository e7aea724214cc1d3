// The URL serializer and the components that the URL API shows.
#include "url/url.hpp"

namespace harvelo {

std::string url_pathname(const Url& url) {
    if (url.has_opaque_path()) return std::get<std::string>(url.path);
    std::string out;
    for (const auto& segment : std::get<std::vector<std::string>>(url.path)) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::string serialize_url(const Url& url) {
    std::string out = url.scheme + ":";
    if (url.host) {
        out += "//";
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            if (!url.password.empty()) out += ":" + url.password;
            out.push_back('@');
        }
        out += url_host(url);
    } else if (!url.has_opaque_path()) {
        // Without "/." a path starting with an empty segment would read back as a host.
        const auto& segments = std::get<std::vector<std::string>>(url.path);
        if (segments.size() > 1 && segments[0].empty()) out += "/.";
    }
    out += url_pathname(url);
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

std::string url_protocol(const Url& url) { return url.scheme + ":"; }

std::string url_hostname(const Url& url) { return url.host.value_or(""); }

std::string url_port(const Url& url) { return url.port ? std::to_string(*url.port) : ""; }

std::string url_host(const Url& url) {
    if (!url.host) return "";
    return url.port ? *url.host + ":" + url_port(url) : *url.host;
}

std::string url_search(const Url& url) {
    return url.query && !url.query->empty() ? "?" + *url.query : "";
}

std::string url_hash(const Url& url) {
    return url.fragment && !url.fragment->empty() ? "#" + *url.fragment : "";
}

// The serialized origin: scheme, host and port for the network schemes; a blob URL has the
// origin of the http(s) URL in its path; every other URL has an opaque origin, "null".
std::string url_origin(const Url& url) {
    if (url.scheme == "blob") {
        auto inner = parse_url(url_pathname(url));
        bool web = inner && (inner->scheme == "http" || inner->scheme == "https");
        return web ? url_origin(*inner) : "null";
    }
    if (!url.is_special() || url.scheme == "file") return "null";
    return url.scheme + "://" + url_host(url);
}

}  // namespace harvelo
