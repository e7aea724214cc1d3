/*
 * Finds embedded files by binary search and unpacks them on request; find's result points into the
 * embedded table itself.
 */
#include "page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace harvelo {

const EmbeddedFile* PageFiles::find(std::string_view path) const {
    // Relies on the table being sorted by path: out of order, a file that is there could be
    // missed.
    const auto it = std::ranges::lower_bound(files_, path, {}, &EmbeddedFile::path);
    return it != files_.end() && it->path == path ? &*it : nullptr;
}

std::expected<std::string, std::string> decompress(const EmbeddedFile& file) {
    std::string out(file.size, '\0');
    // Holds the buffer's capacity going in and the number of bytes written coming out.
    std::size_t size = out.size();
    const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) {
        return std::unexpected("corrupt embedded file " + std::string(file.path));
    }
    return out;
}

}  // namespace harvelo
