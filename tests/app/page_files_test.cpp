// The page embedded at build time from tests/app/page.

#include "page_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace harvelo {
namespace {

// The vectors are compared element by element, so an extra file, a missing one or a different
// order fails.
TEST(EmbeddedPage, HoldsEveryFileUnderItsPathSorted) {
    std::vector<std::string> paths;
    for (const auto& file : embedded_page_files()) paths.emplace_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/empty.txt", "/index.html", "/nested/logo.svg"}));
}

TEST(EmbeddedPage, FilesDecompressToTheirContent) {
    const PageFiles page(embedded_page_files());
    const struct {
        const char* path;
        std::string content;
    } cases[] = {
        {"/index.html", "<!doctype html><title>fixture</title>"},
        {"/empty.txt", ""},
        {"/nested/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    };
    for (const auto& c : cases) {
        const auto* file = page.find(c.path);
        ASSERT_NE(file, nullptr) << c.path;
        // A failed decompression holds no value and so equals no content, not even the empty
        // content of /empty.txt.
        EXPECT_EQ(decompress(*file), c.content) << c.path;
    }
    // Only whole paths of files match: a folder has no entry, and the leading slash is required.
    EXPECT_EQ(page.find("/nested"), nullptr);
    EXPECT_EQ(page.find("index.html"), nullptr);
}

// The file is built by hand and given straight to decompress, since the embedded page holds no
// broken data.
TEST(EmbeddedPage, CorruptDataIsAnErrorNotAFile) {
    const unsigned char garbage[] = {0xff, 0x00, 0x12};
    const EmbeddedFile file{"/broken", garbage, 10};
    EXPECT_FALSE(decompress(file).has_value());
}

}  // namespace
}  // namespace harvelo
