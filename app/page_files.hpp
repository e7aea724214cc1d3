#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace harvelo {

// One file of the page, compressed with brotli at build time.
struct EmbeddedFile {
    std::string_view path;  // relative to the page folder, with a leading "/": "/index.html"
    std::span<const unsigned char> brotli;
    std::size_t size;  // decompressed size in bytes
};

// Every embedded page file, sorted by path. Defined in the source generated at build time.
std::span<const EmbeddedFile> embedded_page_files();

// The embedded page as the page scheme sees it.
class PageFiles {
  public:
    explicit PageFiles(std::span<const EmbeddedFile> files) : files_(files) {}

    const EmbeddedFile* find(std::string_view path) const;
    bool contains(std::string_view path) const { return find(path) != nullptr; }

  private:
    std::span<const EmbeddedFile> files_;
};

// The file's content, decompressed.
[[nodiscard]] std::expected<std::string, std::string> decompress(const EmbeddedFile& file);

}  // namespace harvelo
