#include "sys/work_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "base/uuid.hpp"
#include "lifecycle/live_work.hpp"
#include "sys/private_dir.hpp"
#include "sys/system_error.hpp"

namespace harvelo {
namespace {

namespace fs = std::filesystem;

constexpr std::array work_folder_prefixes{"harvelo-", "ytaudio-", "ytvideo-"};

// "<prefix><uuid>" with one of the prefixes above and a canonical UUID.
bool is_work_folder_name(std::string_view name) {
    const auto prefix = std::ranges::find_if(
        work_folder_prefixes, [&](std::string_view p) { return name.starts_with(p); });
    if (prefix == work_folder_prefixes.end()) return false;
    return is_canonical_uuid(name.substr(std::string_view{*prefix}.size()));
}

// The folder opened and locked, without waiting for another holder; holding nothing when it
// cannot be.
UniqueFd open_locked(const fs::path& folder) {
    UniqueFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return UniqueFd{};
    return fd;
}

// Removes the folders in `parent` whose names pass `wanted` and that no process holds locked.
template <class Filter>
void remove_unlocked(const fs::path& parent, Filter wanted) {
    std::error_code ec;
    for (fs::directory_iterator it{parent, ec}, end; !ec && it != end; it.increment(ec)) {
        if (!wanted(it->path().filename().string())) continue;
        const auto lock = open_locked(it->path());
        if (lock.get() < 0) continue;  // in use, or not a folder of ours
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// Whether `fd` is still the folder at `path`: another start may have removed the folder in the
// moment between its creation and its lock.
bool still_at(int fd, const fs::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

WorkFolder::WorkFolder(const fs::path& parent, std::string_view prefix)
    : path_{parent / (std::string{prefix} + new_uuid_v4())} {}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : path_{std::exchange(other.path_, {})}, lock_{std::move(other.lock_)} {}

WorkFolder::~WorkFolder() { remove(); }

std::expected<void, std::error_code> WorkFolder::create() {
    std::error_code ignored;
    fs::create_directories(path_.parent_path().parent_path(), ignored);
    if (auto parent = ensure_private_dir(path_.parent_path()); !parent) return parent;
    if (auto created = create_private_dir(path_); !created) return created;
    add_live_folder(path_);
    lock_ = open_locked(path_);
    if (lock_.get() < 0) return last_error();
    // Removed by another start before it was locked: the folder is no longer there.
    if (!still_at(lock_.get(), path_))
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return {};
}

void WorkFolder::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    remove_live_folder(path_);
    lock_.reset();
}

void remove_abandoned_work_folders(const fs::path& parent) {
    remove_unlocked(parent, is_work_folder_name);
}

void remove_unlocked_folders(const fs::path& parent) {
    remove_unlocked(parent, [](std::string_view) { return true; });
}

}  // namespace harvelo
