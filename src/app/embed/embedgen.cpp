// Build step: turns the page build's output folder into the embedded-file table.
//   embedgen <dist folder> <output .cpp> <streams folder>
// Each file becomes one Brotli stream (window 22) written to the streams folder and pulled in
// with .incbin; JavaScript files get their CSP hash, and each inline script of an HTML page too.
#include <brotli/encode.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text_utils.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha256_source(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  return "'sha256-" + kestro::base::base64_encode(d, sizeof d) + "'";
}

std::string sha256_hex(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : d) {
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}

std::string brotli(const std::string& data) {
  size_t out_size = BrotliEncoderMaxCompressedSize(data.size());
  if (out_size == 0) out_size = data.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

// Text of every <script> element without a src attribute, exactly as stored.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t open = html.find("<script", pos);
    if (open == std::string::npos) break;
    size_t tag_end = html.find('>', open);
    if (tag_end == std::string::npos) break;
    size_t close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    std::string tag = html.substr(open, tag_end - open);
    std::string body = html.substr(tag_end + 1, close - tag_end - 1);
    if (tag.find(" src=") == std::string::npos && !body.empty()) out.push_back(body);
    pos = close + 9;
  }
  return out;
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string lower(std::string s) {
  return kestro::base::to_lower_ascii(s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embedgen <dist> <out.cpp> <streams dir>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path out_cpp = argv[2];
  const fs::path streams = argv[3];
  try {
    fs::create_directories(streams);
    std::vector<std::string> keys;
    for (const auto& e : fs::recursive_directory_iterator(dist))
      if (e.is_regular_file()) keys.push_back("/" + fs::relative(e.path(), dist).generic_string());
    std::sort(keys.begin(), keys.end());
    if (std::find(keys.begin(), keys.end(), "/index.html") == keys.end()) {
      std::cerr << "embedgen: " << dist << " has no index.html\n";
      return 1;
    }

    std::ostringstream cpp;
    cpp << "// Generated from the page build: do not edit.\n#include \"shell/embedded_files.h\"\n\n";
    std::vector<std::pair<std::string, std::string>> js_hashes;  // (lower-case name, source)
    std::vector<std::pair<std::string, std::string>> page_hashes;
    for (size_t i = 0; i < keys.size(); ++i) {
      const std::string data = read_all(dist / keys[i].substr(1));
      const std::string stream = brotli(data);
      const fs::path stream_file = streams / (std::to_string(i) + ".br");
      if (!fs::exists(stream_file) || read_all(stream_file) != stream) {
        std::ofstream(stream_file, std::ios::binary) << stream;
      }
      cpp << "// " << keys[i] << " sha256 " << sha256_hex(stream) << "\n";
      cpp << "__asm__(\".section .rodata\\n.balign 16\\n.global kestro_emb_" << i << "\\nkestro_emb_" << i
          << ":\\n.incbin \\\"" << fs::absolute(stream_file).string() << "\\\"\\n.global kestro_emb_" << i
          << "_end\\nkestro_emb_" << i << "_end:\\n.previous\");\n";
      cpp << "extern \"C\" const unsigned char kestro_emb_" << i << "[], kestro_emb_" << i << "_end[];\n";
      if (keys[i].size() > 3 && keys[i].compare(keys[i].size() - 3, 3, ".js") == 0)
        js_hashes.emplace_back(lower(keys[i]), sha256_source(data));
      if (keys[i].size() > 5 && keys[i].compare(keys[i].size() - 5, 5, ".html") == 0)
        for (const auto& s : inline_scripts(data)) page_hashes.emplace_back(keys[i], sha256_source(s));
    }
    std::stable_sort(js_hashes.begin(), js_hashes.end());

    cpp << "\nnamespace kestro::app {\nnamespace {\n";
    cpp << "const EmbeddedFile kFiles[] = {\n";
    for (size_t i = 0; i < keys.size(); ++i) cpp << "  {" << c_string(keys[i]) << ", kestro_emb_" << i << ", 0},\n";
    cpp << "};\n";
    cpp << "const CspHashEntry kScriptHashes[] = {\n";
    for (const auto& [name, src] : js_hashes) cpp << "  {CspKind::Script, " << c_string(src) << "},\n";
    if (js_hashes.empty()) cpp << "  {CspKind::Script, \"\"},\n";
    cpp << "};\n";
    cpp << "const PageScriptHash kPageHashes[] = {\n";
    for (const auto& [key, src] : page_hashes) cpp << "  {" << c_string(key) << ", " << c_string(src) << "},\n";
    if (page_hashes.empty()) cpp << "  {\"\", \"\"},\n";
    cpp << "};\n}  // namespace\n\n";
    cpp << "const EmbeddedTables& generated_tables() {\n";
    cpp << "  static const EmbeddedTables tables = [] {\n";
    cpp << "    static EmbeddedFile files[" << keys.size() << "];\n";
    cpp << "    for (size_t i = 0; i < " << keys.size() << "; ++i) files[i] = kFiles[i];\n";
    for (size_t i = 0; i < keys.size(); ++i)
      cpp << "    files[" << i << "].size = static_cast<size_t>(kestro_emb_" << i << "_end - kestro_emb_" << i
          << ");\n";
    cpp << "    return EmbeddedTables{files, " << keys.size() << ", kScriptHashes, " << js_hashes.size()
        << ", kPageHashes, " << page_hashes.size()
        << "};\n  }();\n  return tables;\n}\n\n}  // namespace kestro::app\n";

    const std::string text = cpp.str();
    if (!fs::exists(out_cpp) || read_all(out_cpp) != text) std::ofstream(out_cpp, std::ios::binary) << text;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "embedgen: " << e.what() << "\n";
    return 1;
  }
}
