/*
 * Binds three network commands to the table; each handler reads its named arguments, runs the
 * matching function and returns the result.
 */
#include "ipc/bridge.h"
#include "netdiag/api_fetch.h"
#include "netdiag/matrix.h"
#include "netdiag/probe.h"

namespace kestro::netdiag {

void register_commands(ipc::CommandTable& table) {
  table.bind("net_probe", [](const ipc::Args& a, ipc::CallContext&) {
    // Flags left out count as false.
    ProbeOutcome out = probe_url(a.text("url"), a.opt_millis("timeoutMs"), a.opt_bool("http1Only").value_or(false),
                                 a.opt_bool("semProxy").value_or(false));
    // A string outcome is the failure text; it leaves as an exception here, because the std::get
    // below would throw std::bad_variant_access on it.
    if (auto* text = std::get_if<std::string>(&out)) throw CommandError(*text);
    return std::get<ProbeResult>(out).to_json();
  });
  table.bind("api_fetch", [](const ipc::Args& a, ipc::CallContext&) {
    ApiFetchArgs args;
    args.method = a.text("method");
    args.url = a.text("url");
    args.headers = a.text_map("headers");
    args.body = a.opt_text("body");
    args.timeout_ms = a.opt_millis("timeoutMs");
    return api_fetch(args).to_json();
  });
  table.bind("net_matrix", [](const ipc::Args& a, ipc::CallContext&) {
    return net_matrix(a.text("url"), a.opt_count("repeticoes"));
  });
}

}  // namespace kestro::netdiag
