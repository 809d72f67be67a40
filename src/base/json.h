#pragma once
// Key order of every answer is part of the contract: answers are ordered_json.
#include <nlohmann/json.hpp>

namespace kestro {
using json = nlohmann::ordered_json;
}
