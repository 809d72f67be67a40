/*
 * Builds the script that gives a page its link to the shell, by filling two markers in a fixed
 * JavaScript text. In the page, invoke posts a JSON message carrying the key and settles its
 * promise from the envelope that comes back. Messages pushed by the shell enter through __deliver,
 * which finds the callback registered under the channel or listener id. Raw bytes and file reads
 * go through functions found on window when the script starts, and are offered only if those
 * exist.
 */
#include "shell/ipc_script.h"

#include "base/json.h"

namespace kestro::shell {

// The script does nothing if __KESTRO_IPC__ is already set or the kestro_ipc message handler is
// absent. In invoke, byte arguments travel as msg.bytes with no msg.args, and they overwrite
// attached bytes if both are given. A rejected post may still hold an envelope in its error
// message: it is settled like a normal answer when ok is a boolean, otherwise the original error
// is thrown on.
std::string ipc_start_script(const std::string& invoke_key, const std::string& os_name) {
  // toBase64 works in slices of 0x8000 because the number of arguments apply can pass is limited:
  // 70000 bytes go as 32768, 32768 and 4464. Views are rebuilt with their byteOffset and
  // byteLength, so that only the viewed part of a larger buffer is sent. deliver has its try
  // inside the loop, so one throwing callback does not stop the rest of the batch.
  static const char* kScript = R"JS((function () {
  if (window.__KESTRO_IPC__) return;
  var KEY = __KEY__;
  var OS = __OS__;
  var post = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kestro_ipc;
  if (!post) return;
  var channels = new Map();
  var eventListeners = new Map();
  function toBase64(bytes) {
    var s = "";
    for (var i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }
  function isBytes(v) { return v instanceof ArrayBuffer || ArrayBuffer.isView(v); }
  // attached: a few bytes that go with a service call beside its arguments (as Base64)
  function invoke(cmd, args, attached) {
    var msg = { key: KEY, cmd: String(cmd) };
    if (isBytes(attached)) {
      msg.bytes = toBase64(attached instanceof ArrayBuffer ? new Uint8Array(attached) : new Uint8Array(attached.buffer, attached.byteOffset, attached.byteLength));
    }
    if (isBytes(args)) {
      var u8 = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      msg.bytes = toBase64(u8);
    } else {
      msg.args = args === undefined ? {} : args;
    }
    var text;
    try { text = JSON.stringify(msg); } catch (e) { return Promise.reject(String(e && e.message || e)); }
    // the shell answers with the envelope as the reply's message text
    var settle = function (env) {
      if (env.ok) return env.value;
      throw env.value;
    };
    return post.postMessage(text).then(function (answer) {
      return settle(JSON.parse(answer));
    }, function (e) {
      var env = null;
      try { env = JSON.parse(e && e.message); } catch (_) { env = null; }
      if (!env || typeof env !== "object" || typeof env.ok !== "boolean") throw e;
      return settle(env);
    });
  }
  // The web process module's byte path (see the shell's body_endpoint.cpp), as it was when the
  // page began: hands raw bytes to one of the shell's internal addresses; answers {status, text}
  // as the address would.
  var bytesOut = typeof window.__KESTRO_BYTES__ === "function" ? window.__KESTRO_BYTES__ : null;
  function putBytes(url, bytes) {
    if (!isBytes(bytes)) return Promise.reject("expected bytes");
    var view = bytes instanceof ArrayBuffer || bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    return new Promise(function (resolve, reject) {
      var sent = bytesOut(KEY, String(url), view, function (status, text) { resolve({ status: status, text: text }); });
      if (!sent) reject("the bytes could not be handed to the shell");
    });
  }
  // The way back (the same module): start..end of a local file of the asset scope, read by the web
  // process itself; answers {status, text, bytes} (bytes a Uint8Array when status is 200).
  var fileIn = typeof window.__KESTRO_FILE__ === "function" ? window.__KESTRO_FILE__ : null;
  function readFile(path, start, end) {
    return new Promise(function (resolve, reject) {
      var asked = fileIn(KEY, String(path), Number(start), Number(end), function (status, text, buffer) {
        resolve({ status: status, text: text, bytes: buffer instanceof ArrayBuffer ? new Uint8Array(buffer) : null });
      });
      if (!asked) reject("the file could not be asked of the shell");
    });
  }
  function deliver(batch) {
    for (var i = 0; i < batch.length; i++) {
      var m = batch[i];
      try {
        if (m.c !== undefined) {
          var f = channels.get(m.c);
          if (f) f(m.r);
        } else if (m.l !== undefined) {
          var h = eventListeners.get(m.l);
          if (h) h({ event: m.e, id: m.l, payload: m.p });
        }
      } catch (err) {
        console.error("[ipc]", err);
      }
    }
  }
  var ipc = {
    os: OS,
    invoke: invoke,
    attachesBytes: true,
    putBytes: bytesOut ? putBytes : undefined,
    readFile: fileIn ? readFile : undefined,
    registerChannel: function (id, fn) { channels.set(id, fn); },
    unregisterChannel: function (id) { channels.delete(id); },
    registerListener: function (id, fn) { eventListeners.set(id, fn); },
    unregisterListener: function (id) { eventListeners.delete(id); },
    __deliver: deliver
  };
  Object.defineProperty(window, "__KESTRO_IPC__", { value: Object.freeze(ipc), writable: false, configurable: false });
})();
)JS";
  std::string s = kScript;
  // Replaces the first occurrence only, which is enough because each marker stands once in the
  // script.
  auto put = [&](const std::string& marker, const std::string& value) {
    const auto pos = s.find(marker);
    if (pos != std::string::npos) s.replace(pos, marker.size(), value);
  };
  // The values go in as JSON strings, quotes included, which is why the markers stand bare in the
  // script. A quote or backslash inside a value is escaped and cannot end the literal early.
  put("__KEY__", json(invoke_key).dump());
  put("__OS__", json(os_name).dump());
  return s;
}

}  // namespace kestro::shell
