#include "tmpfs.hpp"

#include <sys/mount.h>

namespace harvelo::testing {

Tmpfs::Tmpfs(std::filesystem::path path, const std::string& size, bool read_only)
    : path_{std::move(path)} {
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
    const std::string options = "size=" + size + ",mode=0755";
    const unsigned long flags = read_only ? MS_RDONLY : 0;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

Tmpfs::~Tmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace harvelo::testing
