/*
 * Works out what a path under the raw-byte address asks for and carries one piece of bytes into
 * the body store. take_body_piece parses the path, opens a handle if a new one is asked for, then
 * appends. The two refusal functions are separate checks that it does not run itself, so it relies
 * on its caller for them. A BodyError from the store is caught here and becomes a status and a
 * text.
 */
#include "shell/body_route.h"

#include "ipc/body_store.h"

namespace kestro::shell {

std::optional<BodyPath> parse_body_path(std::string_view path) {
  if (path.substr(0, kBodyRoute.size()) != kBodyRoute) return std::nullopt;
  path.remove_prefix(kBodyRoute.size());
  BodyPath out;
  if (path.substr(0, 4) == "new/") {
    const std::string_view digits = path.substr(4);
    if (digits.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      const auto d = static_cast<uint64_t>(c - '0');
      // Tested before multiplying so that n * 10 + d cannot wrap: 18446744073709551615 still
      // passes, while a last digit of 6 lowers the bound by one and is refused.
      if (n > (UINT64_MAX - d) / 10) return std::nullopt;  // past 64 bits
      n = n * 10 + d;
    }
    out.create = true;
    out.size = n;
    return out;
  }
  if (!ipc::BodyStore::valid_handle(path)) return std::nullopt;
  out.handle = std::string(path);
  return out;
}

std::optional<std::string> body_sender_refusal(bool from_local_window, std::string_view origin,
                                               std::string_view referer) {
  constexpr std::string_view kOrigin = "app://localhost";
  if (!from_local_window) return "bytes are only accepted from the application's own page";
  if (!origin.empty() && origin != kOrigin) return "bytes are only accepted from the application's own page";
  if (!referer.empty() && referer.substr(0, kOrigin.size() + 1) != "app://localhost/")
    return "bytes are only accepted from the application's own page";
  return std::nullopt;
}

std::optional<BytesAnswer> module_call_refusal(std::string_view key, std::string_view call_key, bool from_local_window,
                                               std::string_view not_local) {
  // The empty test comes first because an empty key would otherwise equal an empty call_key.
  if (call_key.empty() || key != call_key) return BytesAnswer{403, "the call key is wrong"};
  if (!from_local_window) return BytesAnswer{403, std::string(not_local)};
  return std::nullopt;
}

PieceAnswer take_body_piece(ipc::BodyStore& store, std::string_view path, const std::string& window, const void* data,
                            size_t size) {
  const auto what = parse_body_path(path);
  if (!what) return {{404, "unknown body"}};
  PieceAnswer out;
  std::string handle = what->handle;
  try {
    if (what->create) {
      handle = store.open(window, what->size);
      // Set once open has returned, so it stays true even when the append below throws.
      out.created = true;
    }
    const uint64_t received = store.append(handle, window, data, size);
    out.text = what->create ? handle : std::to_string(received);
    return out;
  } catch (const ipc::BodyError& e) {
    // an unknown handle is 404; every other refusal is of the bytes (and lets the handle go)
    out.status = !what->create && std::string_view(e.what()) == "unknown body" ? 404 : 413;
    out.text = e.what();
    return out;
  }
}

}  // namespace kestro::shell
