#include "ipc/bridge.h"
#include "mediatools/install.h"
#include "mediatools/media_tools.h"

namespace kestro::mediatools {

void register_commands(app::CommandTable& t) {
  t.bind("ltv_media_tools", [](const app::Args&, app::CallContext&) { return media_tools_status(); });
  t.bind("ltv_tools_remove", [](const app::Args&, app::CallContext&) { return ltv_tools_remove(); });
  t.bind("ltv_tools_install",
         [](const app::Args& a, app::CallContext&) { return ltv_tools_install(*a.channel("onProgress")); });
}

}  // namespace kestro::mediatools
