/*
 * Binds the syno_ command names to the NAS functions. Each handler reads its named arguments,
 * calls one function and turns the outcome into JSON; logout and cache clearing have no result and
 * answer null.
 */
#include "ipc/bridge.h"
#include "nas/commands.h"

namespace kestro::nas {
namespace {

// The order must follow the fields of Connection: swapping the two booleans would still compile.
Connection connection_of(const ipc::Args& a) {
  return Connection{a.text("host"), a.port("port"), a.boolean("https"), a.boolean("allowInvalidCert")};
}

}  // namespace

void register_commands(ipc::CommandTable& t) {
  t.bind("syno_login", [](const ipc::Args& a, ipc::CallContext&) {
    return json(syno_login(connection_of(a), a.text("account"), a.text("password")));
  });
  t.bind("syno_logout", [](const ipc::Args& a, ipc::CallContext&) {
    syno_logout(connection_of(a), a.text("sid"));
    return json(nullptr);
  });
  t.bind("syno_list_folders", [](const ipc::Args& a, ipc::CallContext&) {
    // The path is optional: absent or empty, the shared folders are listed.
    return to_json(syno_list_folders(connection_of(a), a.text("sid"), a.opt_text("path")));
  });
  t.bind("syno_find_by_stems", [](const ipc::Args& a, ipc::CallContext&) {
    return to_json(syno_find_by_stems(connection_of(a), a.text("sid"), a.text_list("folders"), a.text_list("stems")));
  });
  t.bind("syno_fetch_original", [](const ipc::Args& a, ipc::CallContext&) {
    return json(syno_fetch_original(connection_of(a), a.text("account"), a.text("sid"), a.text("path")));
  });
  t.bind("syno_clear_cache", [](const ipc::Args& a, ipc::CallContext&) {
    syno_clear_cache(a.text("host"), a.text("account"));
    return json(nullptr);
  });
}

}  // namespace kestro::nas
