#pragma once
// libjpeg's fatal errors as a jump back to the call that armed the error manager (setjmp /
// longjmp), never the library's exit(): the one handler of every libjpeg user. Header-only, so
// each user compiles it against the libjpeg it links (libjpeg-turbo or mozjpeg).
//
//   common::JpegErrors err;
//   cinfo.err = common::arm_jpeg_errors(err);
//   if (setjmp(err.jump)) { /* err.text holds the library's message */ }
//
// Only plain C state may live between the setjmp and the jump; C++ objects belong to the
// caller's frame outside it.
#include <csetjmp>
#include <cstdio>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace kestro::common {

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
  // Warnings that mean missing or damaged pixel data end decoding instead of painting grey.
  bool data_end_is_fatal;  // the entropy data ran out where a scan still needed bits
  bool eof_is_fatal;       // the input ended before the last scan was found
};

inline void jpeg_jump_on_error(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->text);
  std::longjmp(e->jump, 1);
}

inline void jpeg_on_message(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  const int code = cinfo->err->msg_code;
  if (level < 0 && ((e->eof_is_fatal && code == JWRN_JPEG_EOF) || (e->data_end_is_fatal && code == JWRN_HIT_MARKER)))
    jpeg_jump_on_error(cinfo);
  // Other warnings and trace messages are dropped.
}

// Resets e (no warning fatal) and answers the manager to put in cinfo.err.
inline jpeg_error_mgr* arm_jpeg_errors(JpegErrors& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = jpeg_jump_on_error;
  e.pub.emit_message = jpeg_on_message;
  e.text[0] = 0;
  e.data_end_is_fatal = false;
  e.eof_is_fatal = false;
  return &e.pub;
}

}  // namespace kestro::common
