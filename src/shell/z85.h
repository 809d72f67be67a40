#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro::shell {

// Z85 (ZeroMQ RFC 32): 4 bytes → 5 characters. The input length must be a multiple of 4.
std::string z85_encode(const std::vector<uint8_t>& data);
std::optional<std::vector<uint8_t>> z85_decode(const std::string& text);

// The per-run invoke key: 16 bytes from the OS random source, Z85-encoded (20 characters).
std::string make_invoke_key();
// Random 64-bit number from the OS random source.
uint64_t random_u64();

}  // namespace kestro::shell
