#pragma once

#include <filesystem>
#include <string>

namespace harvelo::testing {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Writes `content` to `path`, creating the file.
void write_file(const std::filesystem::path& path, const std::string& content = "x");

// The whole content of the file at `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace harvelo::testing
