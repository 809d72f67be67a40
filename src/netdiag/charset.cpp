/*
 * Turns the raw bytes of a response body into UTF-8 text in two steps: pick an encoding, then run
 * its decoder. decode_body drives both: a byte-order mark settles the encoding at once, otherwise
 * charset_of pulls the label out of the header, encoding_for_label maps it to a canonical name,
 * and decode_as picks the decoder by that name. A missing or unknown label falls back to UTF-8,
 * and bad input yields U+FFFD rather than an error. The encoding table and its label index are
 * built once, on first use, and only read afterwards.
 */
#include "netdiag/charset.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/text_utils.h"
#include "base/utf8.h"

namespace kestro::netdiag {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Appends one code point as one to four UTF-8 bytes; U+20AC, for instance, takes the third branch
// and becomes E2 82 AC. Nothing here rejects surrogates or values above U+10FFFF, so callers must
// pass only valid code points.
void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads two bytes at a time and joins surrogate pairs: D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = U+1F600. A byte-order mark gets no special treatment, so decode_body cuts it off before
// the call.
std::string decode_utf16(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  auto unit = [&](size_t at) -> uint32_t {
    const auto a = static_cast<unsigned char>(in[at]);
    const auto b = static_cast<unsigned char>(in[at + 1]);
    return big_endian ? (uint32_t(a) << 8 | b) : (uint32_t(b) << 8 | a);
  };
  size_t i = 0;
  while (i + 1 < in.size()) {
    uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < in.size()) {
        uint32_t v = unit(i);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          i += 2;
          put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          continue;
        }
      }
      // The unit after an unpaired high surrogate has not been consumed, so the next round decodes
      // it on its own: D800 0041 gives U+FFFD and then "A".
      out.append(kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out.append(kReplacement);
    } else {
      put_utf8(out, u);
    }
  }
  if (i < in.size()) out.append(kReplacement);  // a lone trailing byte
  return out;
}

// windows-1252 as browsers read it (also what the labels latin1, iso-8859-1 and ascii name):
// the bytes 0x80-0x9F it leaves undefined map to the C1 controls of the same value.
constexpr std::array<uint16_t, 32> kWindows1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up keep their value as code point; only the 32 between them need
// the table, so 0x80 looks up entry 0 and becomes U+20AC. No byte is invalid here, hence no
// U+FFFD.
std::string decode_windows1252(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 4);
  for (char ch : in) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else if (b < 0xA0)
      put_utf8(out, kWindows1252High[b - 0x80]);
    else
      put_utf8(out, b);
  }
  return out;
}

// Maps the upper half of the byte range into the private use area, 0x80 to U+F780 and 0xFF to
// U+F7FF, so the original byte can be recovered from the text.
std::string decode_user_defined(std::string_view in) {
  std::string out;
  for (char ch : in) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else
      put_utf8(out, 0xF780 + b - 0x80);
  }
  return out;
}

// The remaining legacy encodings go through the C library's converters; a byte they cannot
// convert becomes U+FFFD and decoding resumes after it.
std::string decode_iconv(std::string_view in, const char* iconv_name) {
  iconv_t cd = iconv_open("UTF-8", iconv_name);
  // A converter the C library does not offer is no error: the bytes are read as UTF-8 instead.
  // This test comes before the guard, so iconv_close never receives the failure value.
  if (cd == reinterpret_cast<iconv_t>(-1)) return base::utf8_lossy(in);
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
  std::string out;
  std::string buf(4096, '\0');
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  // iconv moves src and left forward by what it consumed and lowers room by what it wrote, so each
  // round appends just the filled part of buf, including what was converted before an error. A
  // full buffer (E2BIG) simply leads to another round.
  while (left > 0) {
    char* dst = buf.data();
    size_t room = buf.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf.data(), buf.size() - room);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ: an invalid sequence; EINVAL: an incomplete one at the end.
    out.append(kReplacement);
    // The incomplete tail, however many bytes it has, gets the single U+FFFD just added. Looping
    // again would stop at the same place with nothing consumed.
    if (errno == EINVAL) break;
    // Stepping over one byte guarantees progress after an invalid sequence, and the call with null
    // pointers puts the converter back in its initial state before the next round.
    ++src;
    --left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush the shift state of stateful encodings.
  char* dst = buf.data();
  size_t room = buf.size();
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf.data(), buf.size() - room);
  return out;
}

// One row of the table; name is the canonical name that decode_as compares with. A row whose
// iconv_name is null needs its own branch in decode_as ahead of the iconv call, which would
// otherwise be handed a null name. The labels must be in lower case, since the lookup lowers its
// input first.
struct EncodingDef {
  const char* name;
  const char* iconv_name;  // nullptr: decoded here
  std::vector<const char*> labels;
};

// Several rows can share a converter while keeping their own name: GBK decodes through GB18030,
// and ISO-8859-8-I through the converter of ISO-8859-8. The vector must not change after its
// construction, because label_index keeps pointers to its elements.
const std::vector<EncodingDef>& encodings() {
  static const std::vector<EncodingDef> defs = {
      {"UTF-8", nullptr, {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", "IBM866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2",
       "ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
        "latin2"}},
      {"ISO-8859-3",
       "ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
        "latin3"}},
      {"ISO-8859-4",
       "ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
        "latin4"}},
      {"ISO-8859-5",
       "ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
        "iso_8859-5:1988"}},
      {"ISO-8859-6",
       "ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
        "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
      {"ISO-8859-7",
       "ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
        "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8",
       "ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
        "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10",
       "ISO-8859-10",
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15", "ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
      {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", "MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874", "WINDOWS-874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", "CP1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", "CP1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252",
       nullptr,
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100", "iso8859-1",
        "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"}},
      {"windows-1253", "CP1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254",
       "CP1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
        "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", "CP1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", "CP1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", "CP1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", "CP1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", "MAC-CYRILLIC", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK",
       "GB18030",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
      {"gb18030", "GB18030", {"gb18030"}},
      {"Big5", "BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS",
       "WINDOWS-31J",
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
      {"EUC-KR",
       "CP949",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
        "ksc_5601", "windows-949"}},
      {"replacement",
       nullptr,
       {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
      {"UTF-16BE", nullptr, {"unicodefffe", "utf-16be"}},
      {"UTF-16LE", nullptr, {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", nullptr, {"x-user-defined"}},
  };
  return defs;
}

const std::unordered_map<std::string, const EncodingDef*>& label_index() {
  static const auto index = [] {
    std::unordered_map<std::string, const EncodingDef*> m;
    for (const auto& d : encodings())
      for (const char* l : d.labels) m.emplace(l, &d);
    return m;
  }();
  return index;
}

const EncodingDef* find_by_name(std::string_view name) {
  for (const auto& d : encodings())
    if (name == d.name) return &d;
  return nullptr;
}

bool ascii_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && ascii_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> encoding_for_label(std::string_view label) {
  const auto& idx = label_index();
  auto it = idx.find(base::to_lower_ascii(trim(label)));
  if (it == idx.end()) return std::nullopt;
  return std::string(it->second->name);
}

// Walks the parameters from one semicolon to the next, with i on the semicolon at the top of each
// round. For text/html; charset="utf-8" i starts at 9, the name trims to charset and the value
// loses its quotes. The first charset parameter wins, even with an empty value.
std::optional<std::string> charset_of(std::string_view content_type) {
  size_t i = content_type.find(';');
  const size_t n = content_type.size();
  while (i != std::string_view::npos && i < n) {
    ++i;  // past the ';'
    size_t name_end = i;
    while (name_end < n && content_type[name_end] != '=' && content_type[name_end] != ';') ++name_end;
    if (name_end >= n) return std::nullopt;
    // A parameter with no equals sign, like foo in a/b; foo; charset=x, is skipped and the scan
    // restarts at the semicolon after it.
    if (content_type[name_end] == ';') {
      i = name_end;
      continue;
    }
    std::string name = base::to_lower_ascii(trim(content_type.substr(i, name_end - i)));
    size_t v = name_end + 1;
    while (v < n && ascii_ws(content_type[v])) ++v;
    std::string value;
    size_t next = v;
    if (v < n && content_type[v] == '"') {
      size_t k = v + 1;
      for (; k < n && content_type[k] != '"'; ++k) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value; a backslash at the very end is kept as it stands.
        if (content_type[k] == '\\' && k + 1 < n) ++k;
        value.push_back(content_type[k]);
      }
      // The search starts at the closing quote, so semicolons inside the quotes do not split the
      // parameter. With no closing quote k equals n, the search finds nothing and the value runs
      // to the end.
      next = content_type.find(';', k);
    } else {
      next = content_type.find(';', v);
      value = std::string(trim(content_type.substr(v, next == std::string_view::npos ? n - v : next - v)));
    }
    if (name == "charset") return value;
    i = next;
  }
  return std::nullopt;
}

std::string decode_as(std::string_view bytes, std::string_view encoding) {
  const EncodingDef* def = find_by_name(encoding);
  if (!def || encoding == "UTF-8") return base::utf8_lossy(bytes);
  if (encoding == "windows-1252") return decode_windows1252(bytes);
  if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
  if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
  if (encoding == "x-user-defined") return decode_user_defined(bytes);
  // No attempt is made to decode the encodings grouped under this name: a body of any length
  // becomes one U+FFFD, an empty one stays empty.
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  return decode_iconv(bytes, def->iconv_name);
}

std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type) {
  // A mark outranks the header: EF BB BF followed by text is read as UTF-8 even if the header says
  // latin1. The mark itself is cut off and does not reach the decoder.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return base::utf8_lossy(bytes.substr(3));
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return decode_utf16(bytes.substr(2), false);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return decode_utf16(bytes.substr(2), true);
  std::string encoding = "UTF-8";
  if (content_type) {
    if (auto cs = charset_of(*content_type)) {
      if (auto enc = encoding_for_label(*cs)) encoding = *enc;
    }
  }
  return decode_as(bytes, encoding);
}

}  // namespace kestro::netdiag
