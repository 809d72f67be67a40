#pragma once
// The asset:// scheme handler: the file is opened and checked on the blocking pool, and its
// bytes reach WebKit through a stream that reads them in pieces off the UI thread.
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/protocols.h"

namespace kestro::shell {

// Answers one asset:// request (called on the UI thread; returns at once).
void answer_asset_request(WebKitURISchemeRequest* request);

// Answers a request of one of our schemes with a (usually complete) answer: from memory, or
// streamed from the answer's open file. UI thread.
void finish_scheme_request(WebKitURISchemeRequest* request, const ProtocolAnswer& a);

// A GInputStream over span: each read is one pread at the span's next offset.
GInputStream* file_span_stream_new(std::shared_ptr<FileSpan> span);

}  // namespace kestro::shell
