#pragma once

#include <filesystem>
#include <string>

namespace harvelo::testing {

// A tmpfs of `size` (as mount's option, "1m") mounted on a new folder `path`, read-only when asked;
// unmounted when the object goes. Mounting needs root: `mounted` tells whether it worked.
class Tmpfs {
  public:
    Tmpfs(std::filesystem::path path, const std::string& size, bool read_only = false);
    ~Tmpfs();
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

}  // namespace harvelo::testing
