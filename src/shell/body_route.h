#pragma once
// The internal endpoint through which the page posts raw bytes for a later command
// (app://localhost/__kestro/body/…), the part that needs no GTK: what a path asks for and whether
// a request's sender may post at all.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::shell {

inline constexpr std::string_view kBodyRoute = "/__kestro/body/";

// POST /__kestro/body/new/<size>: a new handle for size bytes, the body its first piece.
// POST /__kestro/body/<handle>: the next piece of that handle's bytes.
struct BodyPath {
  bool create = false;
  uint64_t size = 0;   // create
  std::string handle;  // a piece
};
// nullopt: the path names nothing the endpoint answers.
std::optional<BodyPath> parse_body_path(std::string_view path);

// Bytes are taken only from the application's own page shown in one of its windows: the request
// must come from such a view, and its Origin and Referer (when sent) must be the page's own.
// Answers the refusal, or nullopt.
std::optional<std::string> body_sender_refusal(bool from_local_window, std::string_view origin,
                                               std::string_view referer);

}  // namespace kestro::shell
