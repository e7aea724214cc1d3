// What the shell says about a file it hands the page: only regular files with an absolute UTF-8
// path, by name and size; and about a folder: only by an absolute UTF-8 path.

#include "local_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace harvelo {
namespace {

using testing::TempDir;

// The name has a space and a letter outside ASCII, and both come back unescaped in the description
// and in the JSON.
TEST(LocalFile, DescribesARegularFileByPathNameAndSize) {
    TempDir dir;
    const auto path = dir / "holiday recording é.mov";
    testing::write_file(path, std::string(1536, 'a'));
    const auto file = describe_local_file(path.string());
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->path, path.string());
    EXPECT_EQ(file->name, "holiday recording é.mov");
    EXPECT_EQ(file->size, 1536u);
    // The path is pasted into the expected JSON as it is, which holds only while the temporary
    // folder's path has no character that JSON escapes. The order of the keys is part of what is
    // compared.
    EXPECT_EQ(local_file_json(*file), R"({"name":"holiday recording é.mov","path":")" +
                                          path.string() + R"(","size":1536})");
}

// The name is the link's own, but the size is that of the file it leads to: 3 bytes for "abc", not
// the length of the link.
TEST(LocalFile, FollowsALinkToAFile) {
    TempDir dir;
    testing::write_file(dir / "tone.wav", "abc");
    std::filesystem::create_symlink(dir / "tone.wav", dir / "link.wav");
    const auto file = describe_local_file((dir / "link.wav").string());
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->name, "link.wav");
    EXPECT_EQ(file->size, 3u);
}

TEST(LocalFile, RefusesWhatThePageCannotConvert) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    // The link itself exists but its target does not, so it gets the same answer as a missing
    // file.
    std::filesystem::create_symlink(dir / "gone.wav", dir / "dangling.wav");
    // The byte ff occurs nowhere in valid UTF-8, while Linux accepts it in a file name. The file
    // is really created, so its encoding is the only ground for refusing it.
    const auto not_utf8 = (dir / "tone").string() + "\xff.wav";
    testing::write_file(not_utf8);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {(dir / "folder").string(), "not a regular file: " + (dir / "folder").string()},
        {(dir / "missing.wav").string(), "not a regular file: " + (dir / "missing.wav").string()},
        {(dir / "dangling.wav").string(), "not a regular file: " + (dir / "dangling.wav").string()},
        {"tone.wav", "the file's path is not absolute"},
        {"", "the file's path is not absolute"},
        {not_utf8, "the file's path is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const auto file = describe_local_file(c.path);
        // Stops here on an unexpected success, because error() may only be read when there is no
        // value.
        ASSERT_FALSE(file.has_value()) << c.path;
        EXPECT_EQ(file.error(), c.error) << c.path;
    }
}

// A link to a folder is answered with the link's own path, not with the folder it leads to.
TEST(LocalFile, GivesAFolderByItsAbsolutePath) {
    TempDir dir;
    const auto folder = dir / "my music é";
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink(folder, dir / "link");
    testing::write_file(dir / "tone.wav");
    const auto not_utf8 = (dir / "music").string() + "\xff";
    std::filesystem::create_directory(not_utf8);
    const struct {
        std::string path;
        std::string answer;
    } cases[] = {
        {folder.string(), folder.string()},
        {(dir / "link").string(), (dir / "link").string()},
        {(dir / "tone.wav").string(), "error: not a folder: " + (dir / "tone.wav").string()},
        {(dir / "missing").string(), "error: not a folder: " + (dir / "missing").string()},
        {"Music", "error: the folder's path is not absolute"},
        {not_utf8, "error: the folder's path is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        // Folds both outcomes into one string, so that a single column of the table can hold
        // either a path or an error. No expected path starts with "error: ", as the accepted ones
        // are absolute.
        const auto answer = describe_local_folder(c.path);
        EXPECT_EQ(answer ? *answer : "error: " + answer.error(), c.answer) << c.path;
    }
}

}  // namespace
}  // namespace harvelo
