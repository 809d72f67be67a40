#pragma once
// JSON documents whose named members may not be given twice. nlohmann keeps the last of
// repeated keys silently; this reader reports a repeat of a member the caller names.
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"

namespace kestro::mediatools {

// parent: the member keys leading to the object that holds `key` ("[]" for array items).
using MemberFilter = std::function<bool(const std::vector<std::string>& parent, const std::string& key)>;

// Parses text strictly (nothing may follow the value). Throws std::runtime_error with the
// parser's description, or "duplicate field `k`" when a member accepted by `strict` repeats.
json parse_without_repeats(const std::string& text, const MemberFilter& strict);

}  // namespace kestro::mediatools
