#pragma once
// The one libjpeg error manager. libjpeg reports fatal errors through error_exit, which must not
// return: it jumps back to the setjmp of the call that armed the manager, with the library's
// message in `text`. Only plain C state may live between that setjmp and the jump; every C++
// object belongs to the caller's frame. Header-only: its users link libjpeg themselves.
// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace kestro {

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
  // Warnings that mean missing or damaged pixel data end decoding instead of painting grey.
  bool data_end_is_fatal;  // the entropy data ran out where a scan still needed bits
  bool eof_is_fatal;       // the input ended before the last scan was found
};

// Real progressive files have about ten scans; thousands of them (each one a pass over the whole
// coefficient buffer) are a damaged or hostile file that would cost minutes.
inline constexpr int kMaxJpegScans = 256;

namespace jpeg_errors_detail {

[[noreturn]] inline void jump(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  (*c->err->format_message)(c, e->text);
  std::longjmp(e->jump, 1);
}

inline void on_message(j_common_ptr c, int level) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  const int code = c->err->msg_code;
  // A progression the format does not allow comes with damaged files built to cost minutes.
  if (level < 0 && ((e->eof_is_fatal && code == JWRN_JPEG_EOF) || (e->data_end_is_fatal && code == JWRN_HIT_MARKER) ||
                    code == JWRN_BOGUS_PROGRESSION))
    jump(c);
  // Other warnings and trace messages are dropped.
}

}  // namespace jpeg_errors_detail

// Readies e (both kinds of fatal warning off); the caller then points its cinfo.err at e.pub.
inline void arm_jpeg_errors(JpegErrors& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = jpeg_errors_detail::jump;
  e.pub.emit_message = jpeg_errors_detail::on_message;
  e.text[0] = 0;
  e.data_end_is_fatal = false;
  e.eof_is_fatal = false;
}

// A progress_monitor for decompressors armed with JpegErrors: past kMaxJpegScans scans the
// decode fails.
inline void limit_jpeg_scans(j_common_ptr c) {
  if (!c->is_decompressor || reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= kMaxJpegScans) return;
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  std::snprintf(e->text, sizeof e->text, "Too many progressive scans (more than %d)", kMaxJpegScans);
  std::longjmp(e->jump, 1);
}

}  // namespace kestro
