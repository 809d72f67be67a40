/*
 * Binds named commands to the file functions of this namespace. A handler pulls its arguments out
 * of Args by key, calls the function and wraps the result as JSON, with null as the answer when
 * the function returns nothing. The two handlers that build image data URLs first take a permit
 * from one process-wide semaphore, so they wait for each other while the remaining commands run
 * unthrottled.
 */
#include "ipc/bridge.h"
#include "files/folder_walk.h"
#include "files/image_data_url.h"
#include "files/local_files.h"

#include <algorithm>
#include <stdexcept>
#include <semaphore>
#include <thread>

namespace kestro::files {

namespace {

// Decodes at once: half the cores. Fifty previews asked together then queue here instead of
// fifty decoders fighting the UI thread for the processor and the allocator.
std::counting_semaphore<64>& decode_slots() {
  // Built once, on the first call. 12 hardware threads give 6 permits; a count of 1, or 0 when the
  // number is unknown, halves to 0 and is raised to 1, since with no permits the first acquire
  // would wait forever.
  static std::counting_semaphore<64> slots(
      static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 64u)));
  return slots;
}

// The destructor also runs when a decoder throws, so the permit comes back. A copy would release a
// permit it never acquired.
struct DecodeSlot {
  DecodeSlot() { decode_slots().acquire(); }
  ~DecodeSlot() { decode_slots().release(); }
  DecodeSlot(const DecodeSlot&) = delete;
  DecodeSlot& operator=(const DecodeSlot&) = delete;
};

}  // namespace

void register_commands(ipc::CommandTable& t) {
  using ipc::Args;
  using ipc::CallContext;
  t.bind("find_images_by_stems", [](const Args& a, CallContext&) {
    return to_json(find_images_by_stems(a.text_list("dirs"), a.text_list("stems"), a.opt_count("maxDepth")));
  });
  t.bind("expand_dropped_paths", [](const Args& a, CallContext&) {
    return json(expand_dropped_paths(a.text_list("paths"), a.text_list("exts")));
  });
  t.bind("list_dir_images", [](const Args& a, CallContext&) { return json(list_dir_images(a.text("path"))); });
  t.bind("read_image_data_url", [](const Args& a, CallContext&) {
    DecodeSlot slot;
    return json(read_image_data_url(a.text("path")));
  });
  t.bind("read_raw_thumb_data_url", [](const Args& a, CallContext&) {
    DecodeSlot slot;
    return json(read_raw_thumb_data_url(a.text("path"), a.opt_count("max")));
  });
  t.bind("authorize_asset_paths", [](const Args& a, CallContext&) {
    authorize_asset_paths(a.text_list("paths"));
    return json(nullptr);
  });
  t.bind("save_print_file", [](const Args& a, CallContext& ctx) {
    // The bytes come as Base64 text in the call, or as the handle of bytes the window posted.
    const auto base64 = a.opt_text("dataBase64");
    const auto handle = a.opt_text("dataHandle");
    // Equal flags mean both or neither were given.
    if (base64.has_value() == handle.has_value())
      throw std::invalid_argument("command save_print_file takes either dataBase64 or dataHandle");
    if (base64) return json(save_print_file(a.text("dir"), a.text("filename"), *base64));
    const std::string window = ctx.window ? ctx.window->label() : std::string();
    return json(save_print_file_body(a.text("dir"), a.text("filename"), *handle, window));
  });
  t.bind("save_text_file", [](const Args& a, CallContext&) {
    save_text_file(a.text("destPath"), a.text("content"));
    return json(nullptr);
  });
  t.bind("read_text_file", [](const Args& a, CallContext&) { return json(read_text_file(a.text("path"))); });
}

}  // namespace kestro::files
