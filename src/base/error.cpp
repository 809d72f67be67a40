/*
 * Turns errno values and error codes into message text; codes of other categories keep their own
 * message, as strerror cannot read them.
 */
#include "base/error.h"

#include <cstring>

namespace kestro {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace kestro
