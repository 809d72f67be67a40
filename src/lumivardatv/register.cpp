/*
 * Binds the command names to the functions that carry them out; each handler takes its named
 * arguments from the call and passes on the JSON result.
 */
#include "ipc/bridge.h"
#include "lumivardatv/package.h"
#include "lumivardatv/probe.h"
#include "lumivardatv/put_file.h"
#include "lumivardatv/work_folder.h"

namespace kestro::lumivardatv {

void register_commands(ipc::CommandTable& t) {
  t.bind("ltv_probe", [](const ipc::Args& a, ipc::CallContext&) { return ltv_probe(a.text("path")); });
  // The std::any must hold exactly the type that a.record asks for in the handler below.
  t.bind_record("ltv_package", "recipe", [](const json& v) -> std::any { return decode_recipe(v); });
  t.bind("ltv_package", [](const ipc::Args& a, ipc::CallContext&) {
    return ltv_package(a.text("sourcePath"), a.text("videoId"), a.record<PackageRecipe>("recipe"),
                       *a.channel("onProgress"));
  });
  t.bind("ltv_put_file", [](const ipc::Args& a, ipc::CallContext&) {
    // Filled by position in the field order of PutFileArgs; swapped strings would still compile.
    PutFileArgs args{a.text("url"), a.text("path"), a.text("contentType"), a.opt_text_map("extraHeaders")};
    return ltv_put_file(args, *a.channel("onProgress"));
  });
  t.bind("ltv_cleanup_package",
         [](const ipc::Args& a, ipc::CallContext&) { return ltv_cleanup_package(a.text("dir")); });
}

}  // namespace kestro::lumivardatv
