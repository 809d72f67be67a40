#include "nas/dsm.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cctype>
#include <limits>
#include <memory>

#include "base/error.h"
#include "base/text_utils.h"

namespace kestro::nas {

std::string syno_error_message(int64_t code) {
  switch (code) {
    case 105:
    case 106:
    case 107:
    case 119:
      return kSessionExpired;
    case 400:
      return "Conta ou senha inválida.";
    case 401:
      return "Conta desativada no DSM.";
    case 402:
      return "Sem permissão para acessar.";
    case 403:
      return "Verificação em duas etapas (2FA) exigida   não suportada aqui.";
    case 404:
      return "Código 2FA inválido.";
    case 408:
    case 409:
    case 410:
      return "Pasta ou arquivo não encontrado no NAS.";
    default:
      return "Erro Synology (código " + std::to_string(code) + ").";
  }
}

namespace {

int64_t error_code_of(const json& doc) {
  if (!doc.is_object()) return -1;
  const auto err = doc.find("error");
  if (err == doc.end() || !err->is_object()) return -1;
  const auto code = err->find("code");
  if (code == err->end()) return -1;
  if (code->is_number_integer() && !code->is_number_unsigned()) return code->get<int64_t>();
  if (code->is_number_unsigned()) {
    const uint64_t u = code->get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
  }
  return -1;
}

}  // namespace

json syno_unwrap_response(std::string_view body) {
  json doc;
  try {
    doc = json::parse(body.begin(), body.end());
  } catch (const json::exception& e) {
    throw CommandError(std::string("Resposta inválida do Synology: ") + e.what());
  }
  if (doc.is_object()) {
    const auto ok = doc.find("success");
    if (ok != doc.end() && ok->is_boolean() && ok->get<bool>()) {
      const auto data = doc.find("data");
      return data == doc.end() ? json(nullptr) : *data;
    }
  }
  throw CommandError(syno_error_message(error_code_of(doc)));
}

bool syno_host_allowed(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (unsigned char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == ':' || c == '[' || c == ']';
    if (!allowed) return false;
  }
  return true;
}

std::string syno_base_url(std::string_view host, uint16_t port, bool https) {
  if (!syno_host_allowed(host)) throw CommandError(kInvalidHost);
  return std::string(https ? "https" : "http") + "://" + std::string(host) + ":" + std::to_string(port) + "/webapi";
}

std::string form_encode(const FormParams& params) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  auto put = [&out](std::string_view s) {
    for (unsigned char c : s) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
          c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) out += '&';
    put(params[i].first);
    out += '=';
    put(params[i].second);
  }
  return out;
}

namespace {

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// The charset parameter of a Content-Type value, lower-cased; "" when none.
std::string charset_of(std::string_view content_type) {
  size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    const size_t next = content_type.find(';', pos + 1);
    const std::string param =
        trim(content_type.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1));
    const size_t eq = param.find('=');
    if (eq != std::string::npos && base::to_lower_ascii(trim(param.substr(0, eq))) == "charset") {
      std::string v = trim(param.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return base::to_lower_ascii(v);
    }
    pos = next;
  }
  return "";
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// Converts bytes of the named charset to UTF-8 with U+FFFD for what cannot be decoded;
// false when ICU does not know the charset.
bool convert_to_utf8(const char* charset, std::string_view bytes, std::string& out) {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> conv(ucnv_open(charset, &st));
  if (U_FAILURE(st) || !conv) return false;
  st = U_ZERO_ERROR;
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &st);
  std::u16string wide(bytes.size() * 2 + 16, u'\0');
  st = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &st);
  if (st == U_BUFFER_OVERFLOW_ERROR) {
    wide.assign(static_cast<size_t>(n) + 1, u'\0');
    st = U_ZERO_ERROR;
    ucnv_resetToUnicode(conv.get());
    n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                      static_cast<int32_t>(bytes.size()), &st);
  }
  if (U_FAILURE(st)) return false;
  wide.resize(static_cast<size_t>(n));
  int32_t len = 0;
  st = U_ZERO_ERROR;
  u_strToUTF8WithSub(nullptr, 0, &len, wide.data(), static_cast<int32_t>(wide.size()), 0xFFFD, nullptr, &st);
  out.assign(static_cast<size_t>(len), '\0');
  st = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), len, &len, wide.data(), static_cast<int32_t>(wide.size()), 0xFFFD, nullptr, &st);
  return !U_FAILURE(st) || st == U_STRING_NOT_TERMINATED_WARNING;
}

}  // namespace

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  std::string charset = charset_of(content_type);
  // Web labels for Latin-1 and ASCII mean windows-1252.
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "l1" || charset == "iso8859-1" ||
      charset == "us-ascii" || charset == "ascii")
    charset = "windows-1252";
  std::string out;
  if (!charset.empty() && charset != "utf-8" && charset != "utf8" && convert_to_utf8(charset.c_str(), bytes, out))
    return out;
  if (convert_to_utf8("UTF-8", bytes, out)) return out;
  return std::string(bytes);
}

}  // namespace kestro::nas
