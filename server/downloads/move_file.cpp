#include "move_file.hpp"

#include <cerrno>
#include <cstdio>

namespace harvelo {

std::expected<void, std::error_code> move_file(const std::filesystem::path& from,
                                               const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    const std::error_code rename_error{errno, std::generic_category()};
    if (rename_error.value() != EXDEV) return std::unexpected(rename_error);

    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) {
        std::filesystem::permissions(to, std::filesystem::status(from, ec).permissions(), ec);
    }
    if (!ec) std::filesystem::remove(from, ec);
    if (ec) return std::unexpected(ec);
    return {};
}

}  // namespace harvelo
