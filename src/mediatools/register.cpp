#include "ipc/bridge.h"
#include "mediatools/install.h"
#include "mediatools/media_tools.h"

namespace kestro::mediatools {

void register_commands(ipc::CommandTable& t) {
  t.bind("ltv_media_tools", [](const ipc::Args&, ipc::CallContext&) { return media_tools_status(); });
  t.bind("ltv_tools_remove", [](const ipc::Args&, ipc::CallContext&) { return ltv_tools_remove(); });
  t.bind("ltv_tools_install",
         [](const ipc::Args& a, ipc::CallContext&) { return ltv_tools_install(*a.channel("onProgress")); });
}

}  // namespace kestro::mediatools
