// Build-time generator: compresses every file of the page folder with brotli and writes a C++
// source that defines harvelo::embedded_page_files() over them, sorted by path.
//
// Usage: harvelo_embed_page <output.cpp> <page folder>

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PageFile {
    std::string path;  // relative to the page folder, with a leading "/"
    std::string content;
    std::string compressed;
};

[[nodiscard]] std::expected<std::string, std::string> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot read " + file.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

[[nodiscard]] std::expected<std::string, std::string> compress(const std::string& content) {
    std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    std::size_t size = out.size();
    const bool ok =
        BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                              content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                              &size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (!ok) {
        return std::unexpected(std::string("brotli failed"));
    }
    out.resize(size);
    return out;
}

[[nodiscard]] std::expected<std::vector<PageFile>, std::string> collect(const fs::path& folder) {
    std::vector<PageFile> files;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return files;  // no page built yet: the program embeds nothing and says so at start
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        auto content = read_file(entry.path());
        if (!content) {
            return std::unexpected(content.error());
        }
        auto compressed = compress(*content);
        if (!compressed) {
            return std::unexpected(compressed.error());
        }
        std::string path(1, '/');
        path += entry.path().lexically_relative(folder).generic_string();
        files.push_back({std::move(path), std::move(*content), std::move(*compressed)});
    }
    std::ranges::sort(files, {}, &PageFile::path);
    return files;
}

// Writes a string literal in C++ syntax, escaping everything but plain printable characters.
void write_literal(std::ostream& out, std::string_view text) {
    out << '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7f) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out << octal;
        } else {
            out << c;
        }
    }
    out << '"';
}

void write_bytes(std::ostream& out, std::size_t index, const std::string& bytes) {
    out << "alignas(8) constexpr unsigned char file_" << index << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 24 == 0 ? "\n    " : "")
            << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    }
    out << "0};\n";
}

std::string generate(const std::vector<PageFile>& files) {
    std::ostringstream out;
    out << "// Generated at build time by harvelo_embed_page. Do not edit.\n"
           "#include \"page_files.hpp\"\n\nnamespace harvelo {\nnamespace {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        write_bytes(out, i, files[i].compressed);
    }
    out << "constexpr EmbeddedFile files[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "    {";
        write_literal(out, files[i].path);
        out << ", {file_" << i << ", " << files[i].compressed.size() << "}, "
            << files[i].content.size() << "},\n";
    }
    out << (files.empty() ? "    {\"\", {}, 0},\n" : "") << "};\n}  // namespace\n\n"
        << "std::span<const EmbeddedFile> embedded_page_files() {\n"
        << "    return std::span(files, " << files.size() << ");\n}\n\n}  // namespace harvelo\n";
    return out.str();
}

// Replaces the output only when its text changes, so that an unchanged page compiles nothing.
bool write_if_changed(const fs::path& file, const std::string& text) {
    if (auto old = read_file(file); old && *old == text) {
        return true;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output.cpp> <page folder>\n", argv[0]);
        return 2;
    }
    const auto files = collect(argv[2]);
    if (!files) {
        std::fprintf(stderr, "harvelo_embed_page: %s\n", files.error().c_str());
        return 1;
    }
    if (!write_if_changed(argv[1], generate(*files))) {
        std::fprintf(stderr, "harvelo_embed_page: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
