#pragma once
// Which package work folders are in use. The process that makes a work folder holds a lock on it
// (flock on the folder) until the folder is deleted; the system lets the lock go when the process
// ends, however it ends. A folder that no process holds belongs to a job that ended without its
// clean-up or to a process that died, and is removed when the application starts.
#include <cstddef>
#include <filesystem>

namespace kestro::lumivardatv {

// Creates `dir` (with any missing parents) and holds its lock in this process. An earlier lock of
// this process on the same path is let go first. Throws std::system_error.
void create_held_folder(const std::filesystem::path& dir);

// Lets go of this process's lock on `dir`; nothing when it holds none.
void release_held_folder(const std::filesystem::path& dir);

// Deletes every folder directly under `root` that no process holds (links and files stay);
// answers how many went. Errors are skipped.
size_t remove_unheld_folders(const std::filesystem::path& root);

// remove_unheld_folders over the package root, every error ignored: the start-up tidy-up.
void remove_stale_work_folders() noexcept;

}  // namespace kestro::lumivardatv
