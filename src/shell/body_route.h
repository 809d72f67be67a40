#pragma once
// The internal address through which the page hands raw bytes for a later command
// (app://localhost/__kestro/body/…), the part that needs no GTK: what a path asks for, whether a
// sender may hand bytes at all, and taking one piece into the body store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::ipc {
class BodyStore;
}

namespace kestro::shell {

inline constexpr std::string_view kBodyRoute = "/__kestro/body/";
// The answer to a request posted to an internal address that takes bytes by message only.
inline constexpr std::string_view kBodyByMessageOnly = "bytes are taken by message only";

// /__kestro/body/new/<size>: a new handle for size bytes, the bytes its first piece.
// /__kestro/body/<handle>: the next piece of that handle's bytes.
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

// What an internal address answers for bytes handed to it: an HTTP-like status and a text, as an
// endpoint would.
struct BytesAnswer {
  int status = 200;
  std::string text;
};

// Whether a page's call through the web-process module is taken: the key it gave must be the
// shell's call key (a shell without one takes none), and the page the application's own, shown in
// one of its windows. Answers the refusal (403; `not_local` says the second), or nullopt.
std::optional<BytesAnswer> module_call_refusal(std::string_view key, std::string_view call_key, bool from_local_window,
                                               std::string_view not_local);

// Takes one piece handed to `path` by `window` into the store: a new handle answers the handle,
// a further piece the bytes received so far (status 200). Refusals answer an HTTP-like status and
// the store's text: 404 an unknown path or handle (another window's included), 413 past a bound
// (the handle is let go then).
struct PieceAnswer : BytesAnswer {
  bool created = false;  // a new handle was made
};
PieceAnswer take_body_piece(ipc::BodyStore& store, std::string_view path, const std::string& window, const void* data,
                            size_t size);

}  // namespace kestro::shell
