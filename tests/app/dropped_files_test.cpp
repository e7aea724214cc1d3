// What the shell takes from a drop's URI list: the files of this machine the page can be given,
// decoded from their file:// URIs, in the list's order.

#include "shell/dropped_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/glib_ptr.hpp"
#include "support/temp_dir.hpp"

namespace harvelo::shell {
namespace {

using harvelo::testing::TempDir;

// Escapes spaces, '#' and bytes outside ASCII, so that the result looks like the URI a desktop
// puts in a drop. GLib makes a URI only from an absolute path, which the paths under a TempDir
// are. The returned string is a copy, since GLib's own buffer goes with `uri`.
std::string uri_of(const std::filesystem::path& path) {
    const OwnedString uri{g_filename_to_uri(path.c_str(), nullptr, nullptr)};
    return uri.get();
}

// The paths of the files taken from `uris`, in order.
std::vector<std::string> taken(const std::vector<std::string>& uris) {
    // The list borrows the characters of `uris`, which therefore has to outlive the call to
    // local_files. The null entry marks the end, as GLib's string arrays carry no length.
    std::vector<const gchar*> list;
    for (const auto& uri : uris) list.push_back(uri.c_str());
    list.push_back(nullptr);
    std::vector<std::string> paths;
    for (const auto& file : local_files(list.data())) paths.push_back(file.path);
    return paths;
}

TEST(DroppedFiles, TakesEachLocalFileOfTheDropInItsOrder) {
    TempDir dir;
    const auto tone = dir / "holiday recording #1 é.wav";
    const auto other = dir / "other.wav";
    testing::write_file(tone, "abcd");
    testing::write_file(other);
    std::filesystem::create_directory(dir / "folder");
    const auto encoded = uri_of(tone);
    // Makes sure the name really was escaped; without that the cases below would pass with no
    // decoding at all.
    ASSERT_NE(encoded.find("%20"), std::string::npos) << encoded;
    const auto path_part = encoded.substr(std::string("file://").size());
    const auto on_localhost = "file://localhost" + path_part;
    // The path exists on this machine, so only the foreign host can be the reason for leaving it
    // out.
    const auto elsewhere = "file://elsewhere" + path_part;

    const struct {
        std::vector<std::string> uris;
        std::vector<std::string> paths;
    } cases[] = {
        {{encoded}, {tone.string()}},
        {{encoded, uri_of(other)}, {tone.string(), other.string()}},
        {{uri_of(other), encoded}, {other.string(), tone.string()}},
        {{on_localhost}, {tone.string()}},
        {{"https://example.com/tone.wav", elsewhere, uri_of(dir / "folder"),
          uri_of(dir / "missing.wav"), "not a uri", uri_of(other), on_localhost},
         {other.string(), tone.string()}},
        {{elsewhere}, {}},
        {{uri_of(dir / "folder")}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(taken(c.uris), c.paths) << (c.uris.empty() ? "(none)" : c.uris.front());
    }
}

TEST(DroppedFiles, GivesTheFilesNameAndSizeAndToleratesNoList) {
    TempDir dir;
    testing::write_file(dir / "tone.wav", "abcd");
    const auto uri = uri_of(dir / "tone.wav");
    const gchar* const uris[] = {uri.c_str(), nullptr};
    const auto files = local_files(uris);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "tone.wav");
    EXPECT_EQ(files[0].size, 4u);
    // A null list counts as an empty drop.
    EXPECT_TRUE(local_files(nullptr).empty());
}

}  // namespace
}  // namespace harvelo::shell
