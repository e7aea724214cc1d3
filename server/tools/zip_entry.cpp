/*
 * Copies one named file out of a zip archive into a newly created file, under a size limit.
 * unpack_zip_entry owns the output file from creation to removal, unpack_into walks the archive's
 * headers until one matches, and copy_entry streams that entry's data. Errors travel back up as
 * short reasons, and the outermost function deletes the partial output. Calls to libarchive go
 * through the ArchiveLibrary table, which is null when the library could not be loaded.
 */
#include "tools/zip_entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "base/fd.hpp"
#include "tools/loaded_libraries.hpp"

namespace harvelo {
namespace {

// Lets unique_ptr free the reader on each way out of unpack_into. The table it points to must
// outlive the reader.
struct ArchiveCleanup {
    const ArchiveLibrary* library;
    void operator()(archive* reader) const { library->read_free(reader); }
};
using Reader = std::unique_ptr<archive, ArchiveCleanup>;

std::string reason_of(const ArchiveLibrary& library, archive* reader) {
    const char* text = library.error_string(reader);
    // The library may have no text for the error, and a std::string must not be built from null.
    return text != nullptr ? text : "the archive could not be read";
}

// A size in whole MiB: "512 MiB".
std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Copies the data of the entry the reader stands at into `fd`, at most `max_bytes` of it.
std::expected<void, std::string> copy_entry(const ArchiveLibrary& library, archive* reader, int fd,
                                            std::string_view name, std::uint64_t max_bytes) {
    std::array<char, 65536> buffer;
    std::uint64_t written = 0;
    for (;;) {
        const auto got = library.read_data(reader, buffer.data(), buffer.size());
        // Zero marks the end of the entry, so an empty entry succeeds and leaves an empty file.
        if (got == 0) return {};
        if (got < 0) return std::unexpected(reason_of(library, reader));
        written += static_cast<std::uint64_t>(got);
        // The total is checked before the write, so no byte of a chunk that crosses the limit
        // reaches the file. With a limit of 100000, a first chunk of 65536 is written and a second
        // one that brings the total to 131072 is refused. Exactly `max_bytes` is still accepted.
        if (written > max_bytes) {
            return std::unexpected("its " + std::string{name} + " is larger than " +
                                   mib(max_bytes));
        }
        if (!write_all(fd, std::string_view{buffer.data(), static_cast<std::size_t>(got)})) {
            return std::unexpected("the file could not be written");
        }
    }
}

std::expected<void, std::string> unpack_into(const std::filesystem::path& zip,
                                             std::string_view name, int fd,
                                             std::uint64_t max_bytes) {
    const ArchiveLibrary* library = archive_library();
    if (library == nullptr) return std::unexpected("libarchive could not be loaded");
    const Reader reader{library->read_new(), ArchiveCleanup{library}};
    if (!reader) return std::unexpected("the archive could not be read");
    library->support_format_zip(reader.get());
    if (library->open_filename(reader.get(), zip.c_str(), 65536) != ARCHIVE_OK) {
        return std::unexpected(reason_of(*library, reader.get()));
    }
    archive_entry* entry = nullptr;
    for (;;) {
        const int next = library->next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF) break;
        // ARCHIVE_WARN means the header was read with a minor problem and can still be used.
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN) {
            return std::unexpected(reason_of(*library, reader.get()));
        }
        const char* path = library->entry_pathname(entry);
        // The full path is compared, so "bin/deno" does not match "deno". Directories and symbolic
        // links of that name are passed over, and the first regular file ends the search.
        if (path != nullptr && path == name && library->entry_filetype(entry) == AE_IFREG) {
            return copy_entry(*library, reader.get(), fd, name, max_bytes);
        }
    }
    return std::unexpected("the archive holds no " + std::string{name});
}

}  // namespace

std::expected<void, std::string> unpack_zip_entry(const std::filesystem::path& zip,
                                                  std::string_view name,
                                                  const std::filesystem::path& file,
                                                  std::uint64_t max_bytes) {
    // O_EXCL makes this fail when the path already exists. The return below then skips the unlink,
    // because the file there is not ours to delete.
    UniqueFd fd{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (fd.get() < 0) return std::unexpected("the file could not be written");
    auto unpacked = unpack_into(zip, name, fd.get(), max_bytes);
    // Closing can report a write error that came late, so it can turn success into failure. An
    // earlier reason is kept.
    if (!fd.close() && unpacked) unpacked = std::unexpected("the file could not be written");
    if (!unpacked) ::unlink(file.c_str());
    return unpacked;
}

}  // namespace harvelo
