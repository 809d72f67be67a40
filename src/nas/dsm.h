#pragma once
// What every NAS command shares with the DSM web API: the host rule and base address, form
// encoding of parameters, the answer envelope and its Portuguese error table, and the reading
// of an answer body as text.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace kestro::nas {

// Messages the page matches on, kept in one place.
inline constexpr const char* kSessionExpired = "Sessão expirada. Reconecte ao Synology.";
inline constexpr const char* kInvalidHost = "Host do Synology inválido.";

// Portuguese message of a DSM error code ("Erro Synology (código {code})." for unknown ones).
std::string syno_error_message(int64_t code);

// The envelope's `data` (null when absent) when `success` is the JSON value true; otherwise
// throws CommandError with the table's message, or "Resposta inválida do Synology: {e}" when
// the body is not JSON.
json syno_unwrap_response(std::string_view body);

// True when the host may be put into an address: 1 to 255 bytes of ASCII letters, digits,
// "-", ".", ":", "[" and "]".
bool syno_host_allowed(std::string_view host);

// "{scheme}://{host}:{port}/webapi", or CommandError "Host do Synology inválido.".
std::string syno_base_url(std::string_view host, uint16_t port, bool https);

using FormParams = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" kept, space as "+",
// every other byte as %XX. Pairs joined with "&" in the given order.
std::string form_encode(const FormParams& params);

// The body as UTF-8 text: decoded from the charset of the Content-Type (UTF-8 when none or an
// unknown one is named), undecodable bytes replaced by U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

}  // namespace kestro::nas
