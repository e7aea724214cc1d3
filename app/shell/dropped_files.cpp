/*
 * Turns a drop's URI list into file descriptions, skipping each entry that is not a usable local
 * file without giving up on the rest.
 */
#include "dropped_files.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "glib_ptr.hpp"

namespace harvelo::shell {
namespace {

// The path of a file:// URI of this machine.
std::optional<std::string> local_path(const char* uri) {
    gchar* host = nullptr;
    const OwnedString path{g_filename_from_uri(uri, &host, nullptr)};
    // Takes ownership only after the call above has filled in host; the raw pointer stays valid
    // for the check below.
    const OwnedString owned_host{host};
    if (!path || (host && std::string_view(host) != "localhost")) return std::nullopt;
    return std::string(path.get());
}

}  // namespace

std::vector<LocalFile> local_files(const gchar* const* uris) {
    std::vector<LocalFile> files;
    for (auto* uri = uris; uri && *uri; ++uri) {
        const auto path = local_path(*uri);
        if (!path) continue;
        if (auto file = describe_local_file(*path)) files.push_back(std::move(*file));
    }
    return files;
}

}  // namespace harvelo::shell
