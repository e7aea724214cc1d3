#pragma once

#include <filesystem>

namespace harvelo {

// The TMPDIR environment variable when set and not empty, else a folder of this user's own on
// disk, $XDG_CACHE_HOME/harvelo/tmp (by default ~/.cache/harvelo/tmp), made private to the user
// (mode 0700) when it is used; "/tmp" only when the user has no home. Every folder the service
// creates lies inside it. A name shared by all users of /tmp would let one user's folders block
// another's.
std::filesystem::path system_temp_dir();

// The folder of tools the user installed through the program, $XDG_DATA_HOME/harvelo/tools (by
// default ~/.local/share/harvelo/tools); empty when the user has no home. Not created here.
std::filesystem::path user_tools_dir();

// The user's own folder for files that live as long as a process and must stay private to the
// user: $XDG_RUNTIME_DIR/harvelo, or $XDG_CACHE_HOME/harvelo/run when the session names no
// runtime folder; empty when the user has no home. Not created here.
std::filesystem::path user_runtime_dir();

// The folder that holds the running executable, or an empty path when it cannot be known.
std::filesystem::path executable_dir();

// The process's working directory, or an empty path when it cannot be read.
std::filesystem::path working_dir();

}  // namespace harvelo
