#pragma once

#include <filesystem>

namespace harvelo {

// The service's temporary folder, private to the user (mode 0700, owned by the user, never a
// symbolic link), made when it is used. With TMPDIR set and not empty: this user's folder in it
// (see `user_folder_in`), since TMPDIR may be shared by several users (TMPDIR=/tmp). Without
// TMPDIR: a folder of this user's own on disk, $XDG_CACHE_HOME/harvelo/tmp (by default
// ~/.cache/harvelo/tmp); this user's folder in /tmp only when the user has no home. When another
// user holds the name in TMPDIR, the folder on disk is used instead, and a line on standard error
// says so (once per process). Every folder the service creates lies inside it.
std::filesystem::path system_temp_dir();

// This user's folder inside a temporary directory that other users may share: "harvelo-<uid>".
std::filesystem::path user_folder_in(const std::filesystem::path& shared);

// The user's home: HOME when it is an absolute path, else the home of the user's entry in the
// password database; empty when the user has none.
std::filesystem::path home_dir();

// The XDG base folder that `variable` names (XDG_DATA_HOME, XDG_CACHE_HOME...) when it is an
// absolute path, else `home_default` in the user's home: HOME when it is an absolute path, else
// the home of the user's entry in the password database. Empty when the user has no home.
std::filesystem::path xdg_base_dir(const char* variable, const char* home_default);

// The folder of tools the user installed through the program, $XDG_DATA_HOME/harvelo/tools (by
// default ~/.local/share/harvelo/tools); empty when the user has no home. Not created here.
std::filesystem::path user_tools_dir();

// The history of saved files, $XDG_DATA_HOME/harvelo/history.sqlite3 (by default
// ~/.local/share/harvelo/history.sqlite3); empty when the user has no home. Not created here.
std::filesystem::path user_history_database();

// The user's own folder for files that live as long as a process and must stay private to the
// user: $XDG_RUNTIME_DIR/harvelo, or $XDG_CACHE_HOME/harvelo/run when the session names no
// runtime folder; empty when the user has no home. Not created here.
std::filesystem::path user_runtime_dir();

// The folder that holds the running executable, or an empty path when it cannot be known.
std::filesystem::path executable_dir();

// The process's working directory, or an empty path when it cannot be read.
std::filesystem::path working_dir();

}  // namespace harvelo
