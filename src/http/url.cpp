/*
 * Turns URL text into normalised parts and back, so that different spellings of one address
 * compare equal. parse_url cleans the text, reads the scheme and then takes one of three routes:
 * special schemes with a mandatory host, file URLs, and the rest. Hosts of the first two go
 * through percent-decoding, IDNA and IP address parsing, while paths are split into segments and
 * rejoined. The origin, host and same-origin helpers at the end parse their text afresh and work
 * on the normalised result.
 */
#include "http/url.h"

#include "base/text_utils.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <vector>

namespace kestro::http {
namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the character with is_hex; other input gives a meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The schemes are matched in lower case, as parse_url stores them. No value means that there is no
// default port to leave out.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// These schemes get the stricter host parsing, and in their paths a backslash separates segments
// as a slash does.
bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// The sets are not simply nested: Fragment escapes the backtick, which Query leaves alone, while
// Query escapes '#', which Fragment leaves alone.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Control characters, DEL and bytes above 0x7e are escaped in whichever set. '%' is in none of
// them, so an escape already present stays as it is: "%2F" does not become "%252F".
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
    case EncodeSet::C0:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}' ||
             c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' ||
             c == '^' || c == '|';
  }
  return false;
}

// Works byte by byte, so a UTF-8 character becomes several escapes: the bytes C3 A9 give "%C3%A9".
std::string encode(std::string_view s, EncodeSet set) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// IPv4 number of one part ("0x1f", "017", "12"); nullopt when not a number.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // Reached by a bare "0x", which counts as zero. A lone "0" keeps radix 10 and gets its zero from
  // the loop.
  if (part.empty()) return 0;
  uint64_t n = 0;
  for (char c : part) {
    int d;
    if (radix == 16) {
      if (!is_hex(c)) return std::nullopt;
      d = hex_value(c);
    } else {
      if (!is_digit(c)) return std::nullopt;
      d = c - '0';
      // A leading zero means octal, so "08" is not a number.
      if (d >= radix) return std::nullopt;
    }
    n = n * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    // The value returned, 2^40, is above the largest limit in parse_ipv4 (2^32, for a single
    // part), so the address is refused there.
    if (n > 0xffffffffULL * 256) return uint64_t(1) << 40;  // far too large; keep it from wrapping
  }
  return n;
}

// Decides whether a host has to be an IPv4 address, by its last label alone. One trailing dot is
// ignored, so "1.2.3.4." counts.
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Plain digits are enough even when they are no valid number: "a.09" counts as numeric here and
  // is then refused by parse_ipv4 instead of passing as a name.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
}

// Accepts one to four parts and writes the usual dotted form. The last part fills all bytes that
// the earlier ones leave: "127.1" becomes 127.0.0.1.
std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> nums;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    nums.push_back(*n);
  }
  for (size_t i = 0; i + 1 < nums.size(); ++i)
    if (nums[i] > 255) return std::nullopt;
  // The last part may use 5 minus the number of parts in bytes: with four parts it must be below
  // 256, with two below 2^24, with one below 2^32.
  uint64_t limit = uint64_t(1) << (8 * (5 - nums.size()));
  if (nums.back() >= limit) return std::nullopt;
  uint64_t ipv4 = nums.back();
  // Part 0 moves up 24 bits, part 1 by 16 and part 2 by 8. The earlier check that each is at most
  // 255 keeps them from overlapping.
  for (size_t i = 0; i + 1 < nums.size(); ++i) ipv4 += nums[i] << (8 * (3 - i));
  return std::to_string((ipv4 >> 24) & 255) + "." + std::to_string((ipv4 >> 16) & 255) + "." +
         std::to_string((ipv4 >> 8) & 255) + "." + std::to_string(ipv4 & 255);
}

// Takes the text between the brackets and returns the canonical form with brackets, in lower-case
// hex. Groups are stored from the left as they are read; those after a "::" are moved to the right
// end once their number is known.
std::optional<std::string> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> addr{};
  int piece = 0;
  // Index of the first group after "::", or -1 while none was seen. The "::" itself takes up one
  // group, so it stands for at least one zero.
  int compress = -1;
  size_t p = 0;
  if (p < in.size() && in[p] == ':') {
    if (p + 1 >= in.size() || in[p + 1] != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return std::nullopt;
    if (in[p] == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < in.size() && is_hex(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    // The digits just read belong to a dotted IPv4 tail. They were taken as hex, so p goes back to
    // read them again as decimal.
    if (p < in.size() && in[p] == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<size_t>(length);
      // The tail fills two groups, so at least two must be free.
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (p < in.size()) {
        int v = -1;
        if (seen > 0) {
          if (in[p] == '.' && seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (p >= in.size() || !is_digit(in[p])) return std::nullopt;
        while (p < in.size() && is_digit(in[p])) {
          int n = in[p] - '0';
          // -1 means no digit yet. A further digit after a 0 is refused, so "01" is no valid part
          // here, unlike in parse_ipv4.
          if (v == -1)
            v = n;
          else if (v == 0)
            return std::nullopt;
          else
            v = v * 10 + n;
          if (v > 255) return std::nullopt;
          ++p;
        }
        addr[piece] = static_cast<uint16_t>(addr[piece] * 0x100 + v);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (p < in.size() && in[p] == ':') {
      ++p;
      // A single colon at the end is refused. In "1::" the second colon is still there and is
      // handled as the compression at the top of the loop.
      if (p >= in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    addr[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the groups after "::" to the end, last one first. For "2001:db8::1" compress is 3 and
    // piece is 4, so one swap takes the 1 from index 3 to index 7 and leaves zeros between.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(addr[piece], addr[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // Serialise: the first longest run (length > 1) of zeros is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (addr[i] == 0) {
      int j = i;
      while (j < 8 && addr[j] == 0) ++j;
      // Strictly greater keeps the first of two equally long runs, and the starting length of 1
      // leaves a lone zero group written as "0".
      if (j - i > best_len) {
        best = i;
        best_len = j - i;
      }
      i = j;
    } else {
      ++i;
    }
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && addr[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // A group before the run has already written its own colon, so one more completes the "::";
      // at index 0 there is none yet.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", addr[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  out += "]";
  return out;
}

// Checked on the decoded host, so a delimiter hidden behind an escape, such as "%2F", is refused
// as well.
bool forbidden_domain_char(unsigned char c) {
  return c <= 0x20 || c == '#' || c == '%' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '@' ||
         c == '[' || c == '\\' || c == ']' || c == '^' || c == '|' || c == 0x7f;
}

// The host in the form the URL keeps it: an IPv6 address has its brackets, and ip is true for both
// address families.
struct HostResult {
  std::string host;
  bool ip = false;
};

// The order matters: decoding and IDNA mapping come first, so the forbidden characters and the
// IPv4 form are looked for in the final ASCII name.
std::optional<HostResult> parse_special_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    return HostResult{*v6, true};
  }
  std::string domain = base::percent_decode(input);
  bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string ascii_domain;
  if (ascii) {
    ascii_domain.reserve(domain.size());
    for (char c : domain) ascii_domain += base::to_lower_ascii(c);
    // Labels that already are punycode are checked by the IDNA rules too.
    bool has_ace = false;
    for (size_t i = 0; i + 4 <= ascii_domain.size(); ++i)
      if ((i == 0 || ascii_domain[i - 1] == '.') && ascii_domain.compare(i, 4, "xn--") == 0) has_ace = true;
    // The conversion serves as a validity test alone. Its output is freed and the lower-cased
    // input stays the host.
    if (has_ace) {
      char* out = nullptr;
      if (idn2_to_ascii_8z(ascii_domain.c_str(), &out, IDN2_NONTRANSITIONAL) != IDN2_OK) return std::nullopt;
      idn2_free(out);
    }
  } else {
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    // The transitional mapping is a fallback for names that the nontransitional one refuses. A
    // name that both accept keeps the nontransitional result, which preserves letters such as the
    // German sharp s.
    if (rc != IDN2_OK) rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
    if (rc != IDN2_OK || !out) return std::nullopt;
    ascii_domain = out;
    idn2_free(out);
    for (auto& c : ascii_domain) c = base::to_lower_ascii(c);
  }
  if (ascii_domain.empty()) return std::nullopt;
  for (char c : ascii_domain)
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
  if (ends_in_number(ascii_domain)) {
    auto v4 = parse_ipv4(ascii_domain);
    if (!v4) return std::nullopt;
    return HostResult{*v4, true};
  }
  return HostResult{ascii_domain, false};
}

// Dots written as escapes count too, so "%2e" cannot slip past the removal of dot segments.
bool single_dot(std::string_view s) {
  return s == "." || s == "%2e" || s == "%2E";
}
bool double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string l;
  for (char c : s) l += base::to_lower_ascii(c);
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Resolves dot segments while splitting, then joins with '/', whichever separator the input used.
// Empty segments between slashes are kept.
std::string parse_path(std::string_view input, bool special) {
  std::vector<std::string> segments;
  size_t start = 0;
  // The input starts after the authority: a leading slash is the root.
  if (!input.empty() && (input[0] == '/' || (special && input[0] == '\\'))) start = 1;
  if (input.empty()) {
    return "/";
  }
  for (size_t i = start; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '/' || (special && input[i] == '\\')) {
      std::string_view seg = input.substr(start, i - start);
      bool last = i == input.size();
      if (double_dot(seg)) {
        // At the root there is nothing to remove, so "/../x" gives "/x".
        if (!segments.empty()) segments.pop_back();
        // The empty segment keeps the trailing slash: "/a/b/.." becomes "/a/", not "/a".
        if (last) segments.emplace_back();
      } else if (single_dot(seg)) {
        if (last) segments.emplace_back();
      } else {
        segments.push_back(encode(seg, EncodeSet::Path));
      }
      start = i + 1;
    }
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  if (out.empty()) out = "/";
  return out;
}

}  // namespace

bool Url::special() const {
  return special_scheme(scheme);
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (has_host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Needs an absolute URL, since text without a scheme gives nullopt. Other failures come from the
// host or the port; unusual characters in path, query and fragment are escaped instead of refused.
std::optional<Url> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  // The views used below point into this copy, so it must stay alive and unchanged until the parts
  // have been stored.
  std::string s;
  s.reserve(e - b);
  for (size_t i = b; i < e; ++i)
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') s += text[i];

  Url url;
  // Scheme
  if (s.empty() || !is_alpha(s[0])) return std::nullopt;
  size_t i = 1;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  if (i >= s.size() || s[i] != ':') return std::nullopt;
  for (size_t k = 0; k < i; ++k) url.scheme += base::to_lower_ascii(s[k]);
  std::string_view rest = std::string_view(s).substr(i + 1);

  // Fragment and query split off first.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    // The fragment has to go first, because a '?' after the '#' belongs to it: "a#b?c" has no
    // query.
    url.fragment = encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  const bool special = url.special();
  // Stores the query and shortens the view it is given to what stands before the '?'. Without a
  // '?' the query stays unset, which differs from an empty one.
  auto take_query = [&](std::string_view& r) {
    if (size_t q = r.find('?'); q != std::string_view::npos) {
      url.query = encode(r.substr(q + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
      r = r.substr(0, q);
    }
  };

  if (special && url.scheme != "file") {
    // Any run of slashes or backslashes before the authority.
    size_t k = 0;
    while (k < rest.size() && (rest[k] == '/' || rest[k] == '\\')) ++k;
    rest.remove_prefix(k);
    size_t end = 0;
    while (end < rest.size() && rest[end] != '/' && rest[end] != '\\' && rest[end] != '?') ++end;
    std::string_view authority = rest.substr(0, end);
    std::string_view after = rest.substr(end);
    // The last '@' ends the user information. An earlier one is part of it and is escaped to
    // "%40".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      // The first colon divides name and password, so "u:p:q" has the password "p:q", stored as
      // "p%3Aq".
      size_t colon = userinfo.find(':');
      url.username = encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
      if (colon != std::string_view::npos) url.password = encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
    }
    // Host and port: the port is after the last ':' outside brackets.
    std::string_view host_text = authority;
    std::optional<std::string_view> port_text;
    bool in_brackets = false;
    for (size_t k2 = 0; k2 < authority.size(); ++k2) {
      if (authority[k2] == '[')
        in_brackets = true;
      else if (authority[k2] == ']')
        in_brackets = false;
      else if (authority[k2] == ':' && !in_brackets) {
        // The first colon outside brackets ends the host. "h:80:90" therefore leaves "80:90" as
        // port text, which the digit check refuses, while the colons in "[::1]:8080" are passed
        // over.
        host_text = authority.substr(0, k2);
        port_text = authority.substr(k2 + 1);
        break;
      }
    }
    if (host_text.empty()) return std::nullopt;
    auto host = parse_special_host(host_text);
    if (!host) return std::nullopt;
    url.host = host->host;
    url.host_is_ip = host->ip;
    url.has_host = true;
    // A colon with nothing after it is accepted and means no port.
    if (port_text && !port_text->empty()) {
      uint32_t port = 0;
      for (char c : *port_text) {
        if (!is_digit(c)) return std::nullopt;
        port = port * 10 + static_cast<uint32_t>(c - '0');
        // Checking after each digit also keeps a long run of digits from overflowing.
        if (port > 65535) return std::nullopt;
      }
      if (default_port(url.scheme) != port) url.port = static_cast<uint16_t>(port);
    }
    take_query(after);
    url.path = parse_path(after, true);
    return url;
  }

  if (url.scheme == "file") {
    take_query(rest);
    // With fewer than two slashes there is no host part, and what follows the scheme is the path.
    if (rest.size() >= 2 && (rest[0] == '/' || rest[0] == '\\') && (rest[1] == '/' || rest[1] == '\\')) {
      rest.remove_prefix(2);
      size_t end = 0;
      while (end < rest.size() && rest[end] != '/' && rest[end] != '\\') ++end;
      std::string_view host_text = rest.substr(0, end);
      url.has_host = true;
      // An empty host is allowed here, and "localhost" is stored as empty too. A port or user
      // information is refused, because ':' and '@' are forbidden in the host.
      if (!host_text.empty()) {
        auto host = parse_special_host(host_text);
        if (!host) return std::nullopt;
        url.host = host->host == "localhost" ? "" : host->host;
        url.host_is_ip = host->ip;
      }
      rest = rest.substr(end);
    }
    url.path = parse_path(rest, true);
    return url;
  }

  // Other schemes: an authority when "//" follows, else an opaque path.
  take_query(rest);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      size_t colon = userinfo.find(':');
      url.username = encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
      if (colon != std::string_view::npos) url.password = encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
    }
    // Such a host is otherwise kept as written: its case stays, and neither IDNA nor IP address
    // parsing is applied.
    for (char c : authority)
      if (c == ' ' || c == '<' || c == '>') return std::nullopt;
    size_t colon = authority.rfind(':');
    // A ']' after the last colon means that the colon is inside an IPv6 address, so "[::1]" has no
    // port and "[::1]:22" has port 22.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
      std::string_view pt = authority.substr(colon + 1);
      authority = authority.substr(0, colon);
      if (!pt.empty()) {
        uint32_t port = 0;
        for (char c : pt) {
          if (!is_digit(c)) return std::nullopt;
          port = port * 10 + static_cast<uint32_t>(c - '0');
          if (port > 65535) return std::nullopt;
        }
        url.port = static_cast<uint16_t>(port);
      }
    }
    url.host = encode(authority, EncodeSet::C0);
    url.has_host = true;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    url.path = rest.empty() ? "" : parse_path(rest, false);
    return url;
  }
  // An opaque path, as in "mailto:a@b", is not split, so its dots and slashes stay as they are.
  url.path = encode(rest, EncodeSet::C0);
  return url;
}

std::optional<std::string> origin_of(std::string_view text) {
  auto u = parse_url(text);
  if (!u || !u->special() || u->scheme == "file" || !u->has_host) return std::nullopt;
  std::string o = u->scheme + "://" + u->host;
  if (u->port) o += ":" + std::to_string(*u->port);
  return o;
}

// Empty when the text does not parse or has no host. Even with with_port, a default port of a
// special scheme is left out, and an IPv6 host keeps its brackets.
std::string host_of(std::string_view text, bool with_port) {
  auto u = parse_url(text);
  if (!u || !u->has_host) return {};
  if (with_port && u->port) return u->host + ":" + std::to_string(*u->port);
  return u->host;
}

// Testing oa first matters: two URLs without an origin would otherwise compare equal as two empty
// optionals.
bool same_origin(std::string_view a, std::string_view b) {
  auto oa = origin_of(a);
  return oa && oa == origin_of(b);
}

// Expects the query without its '?'. Only names are compared, ignoring ASCII case, and a pair
// without '=' is a name as a whole.
bool query_has_param(std::string_view query, std::string_view name) {
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    std::string key(pair.substr(0, pair.find('=')));
    // Plus signs become spaces before the decoding, so that an escaped plus, "%2B", remains a
    // plus.
    for (char& c : key)
      if (c == '+') c = ' ';
    if (base::iequals_ascii(base::percent_decode(key), name)) return true;
    if (amp == std::string_view::npos) return false;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace kestro::http
