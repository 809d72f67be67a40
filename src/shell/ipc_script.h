#pragma once
#include <string>

namespace kestro::shell {
// The script every page runs before its own code: window.__KESTRO_IPC__ (invoke, channels,
// the shell's delivery function) bound to this run's invoke key.
std::string ipc_start_script(const std::string& invoke_key, const std::string& os_name);
}  // namespace kestro::shell
