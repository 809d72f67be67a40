#pragma once
// Errors that reach the page. A command body throws CommandError with the user-facing
// Portuguese text; the bridge rejects the call with exactly that message.
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestro {

struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Text of an operating-system error as the messages show it: "<system text> (os error <code>)".
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

}  // namespace kestro
