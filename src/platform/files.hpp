#pragma once
// Files written in place of others: created under a name nobody else holds,
// put on disk, and moved over the old file in one step, so that an old file
// stays whole until the new one has taken its place. And files that must not
// outlive the process, however it ends.

#include <filesystem>

#include "platform/platform_result.hpp"

namespace vorpel::platform {

// Creates `path` as a new, empty file; fails when anything is there already.
PlatformResult<void> create_new_file(const std::filesystem::path& path);

// Makes the system write what it holds of the file's data to the disk.
PlatformResult<void> flush_file_to_disk(const std::filesystem::path& path);

// Puts `from` in the place of `to` in one step, replacing a file there; the
// file at `to` is never removed first. On Windows a refusal that passes (a
// scanner holding the file open) is retried for a short while.
PlatformResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Files removed when the process ends: through exit_process, or on a signal
// or console event that ends it. Safe to call from the main thread only.
void remove_at_exit(const std::filesystem::path& path);
void keep_at_exit(const std::filesystem::path& path);

// Removes the files given to remove_at_exit (exit_process calls this).
void remove_files_at_exit();

}  // namespace vorpel::platform
