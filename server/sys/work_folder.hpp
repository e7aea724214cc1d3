#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/fd.hpp"

namespace harvelo {

// A private work folder, "<prefix><uuid>", in a parent folder of the service's. The object
// owns the folder from the start: it is removed with everything in it by `remove`, or at the
// latest when the object goes, on every path. While it exists the folder is locked (flock on a
// descriptor of the folder kept open), so that another start of the service can tell it from
// one that a service ended without removing.
class WorkFolder {
  public:
    // A folder "<prefix><uuid>" in `parent`, which is made private to the user when missing.
    WorkFolder(const std::filesystem::path& parent, std::string_view prefix);
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&&) = delete;
    ~WorkFolder();

    // Creates the folder, private to the user, with any missing parents, and locks it.
    [[nodiscard]] std::expected<void, std::error_code> create();
    // Removes the folder with everything in it; errors are ignored.
    void remove();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
    UniqueFd lock_;
};

// Removes the work folders in `parent` that no process holds locked: those of a service that was
// killed, or that ended before it could remove them.
void remove_abandoned_work_folders(const std::filesystem::path& parent);

// Removes the folders directly in `parent` that no process holds locked, whatever their names.
void remove_unlocked_folders(const std::filesystem::path& parent);

}  // namespace harvelo
