#include "base/error.h"
#include "nas/commands.h"

namespace kestro::nas {

std::string syno_login(const Connection& conn, const std::string& account, const std::string& password) {
  SynoClient client(conn);
  const std::string base = syno_base_url(conn.host, conn.port, conn.https);
  Answer answer;
  try {
    answer = client.post_form(base + "/auth.cgi", {{"api", "SYNO.API.Auth"},
                                                   {"version", "6"},
                                                   {"method", "login"},
                                                   {"account", account},
                                                   {"passwd", password},
                                                   {"session", "FileStation"},
                                                   {"format", "sid"}});
  } catch (const RequestFailure& f) {
    if (f.reading_body) throw CommandError(f.text);
    throw CommandError("Não foi possível conectar ao Synology: " + f.text);
  }
  const json data = syno_unwrap_response(decode_body_text(answer.body, answer.content_type));
  if (data.is_object()) {
    const auto sid = data.find("sid");
    if (sid != data.end() && sid->is_string()) return sid->get<std::string>();
  }
  throw CommandError("O Synology não devolveu uma sessão válida.");
}

void syno_logout(const Connection& conn, const std::string& sid) {
  SynoClient client(conn);
  const std::string base = syno_base_url(conn.host, conn.port, conn.https);
  try {
    client.post_form(
        base + "/auth.cgi",
        {{"api", "SYNO.API.Auth"}, {"version", "6"}, {"method", "logout"}, {"session", "FileStation"}, {"_sid", sid}});
  } catch (...) {
    // The session ends on the NAS either way (here or when it expires): nothing to report.
  }
}

}  // namespace kestro::nas
