// Sign-in and sign-out against the fake NAS: the error table, the envelope rules, form
// encoding, host rules, certificate checks and the certificate trusted on first use.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "nas/nas_fixture.h"

namespace kestro::testing {
namespace {

// Merged over the connection fields to form a full syno_login request; the fake NAS is given the
// same pair as its account.
const json kAccount = {{"account", "fotografo"}, {"password", "segredo"}};

// Builds a scenario with one known account. Entries in responses script the answer to a given api
// and method; the default leaves none scripted.
json one_account_scenario(const json& responses = json::array()) {
  return json{{"accounts", json::array({kAccount})}, {"responses", responses}};
}

// A loopback port nothing listens on.
uint16_t closed_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The zeroed address leaves the port at 0, which asks the kernel to choose a free one.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  // Reads back the port the kernel chose. The socket is bound but never put into listening, so a
  // connection to that port finds no server.
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

using NasLogin = NasTest;

TEST_F(NasLogin, EveryFailureEnvelopeGivesItsMessage) {
  struct Case {
    std::string answer;  // the body of the login answer
    std::string message;
  };
  // Several codes share a message: 105, 106, 107 and 119 mean an expired session, and 408 to 410 a
  // missing path. Codes with no text of their own, such as 405 to 407, are shown by number.
  // 9223372036854775807 is the largest signed 64-bit value and is printed whole; one more no
  // longer fits and gives -1.
  const std::vector<Case> cases = {
      {R"({"success":false,"error":{"code":105}})", "Sessão expirada. Reconecte ao Synology."},
      {R"({"success":false,"error":{"code":106}})", "Sessão expirada. Reconecte ao Synology."},
      {R"({"success":false,"error":{"code":107}})", "Sessão expirada. Reconecte ao Synology."},
      {R"({"success":false,"error":{"code":119}})", "Sessão expirada. Reconecte ao Synology."},
      {R"({"success":false,"error":{"code":400}})", "Conta ou senha inválida."},
      {R"({"success":false,"error":{"code":401}})", "Conta desativada no DSM."},
      {R"({"success":false,"error":{"code":402}})", "Sem permissão para acessar."},
      {R"({"success":false,"error":{"code":403}})", "Verificação em duas etapas (2FA) exigida   não suportada aqui."},
      {R"({"success":false,"error":{"code":404}})", "Código 2FA inválido."},
      {R"({"success":false,"error":{"code":408}})", "Pasta ou arquivo não encontrado no NAS."},
      {R"({"success":false,"error":{"code":409}})", "Pasta ou arquivo não encontrado no NAS."},
      {R"({"success":false,"error":{"code":410}})", "Pasta ou arquivo não encontrado no NAS."},
      {R"({"success":false,"error":{"code":405}})", "Erro Synology (código 405)."},
      {R"({"success":false,"error":{"code":406}})", "Erro Synology (código 406)."},
      {R"({"success":false,"error":{"code":407}})", "Erro Synology (código 407)."},
      {R"({"success":false,"error":{"code":-7}})", "Erro Synology (código -7)."},
      {R"({"success":false,"error":{"code":9223372036854775807}})", "Erro Synology (código 9223372036854775807)."},
      // what does not give a signed 64-bit code gives -1
      {R"({"success":false})", "Erro Synology (código -1)."},
      {R"({"success":false,"error":{}})", "Erro Synology (código -1)."},
      {R"({"success":false,"error":{"code":"400"}})", "Erro Synology (código -1)."},
      {R"({"success":false,"error":{"code":400.0}})", "Erro Synology (código -1)."},
      {R"({"success":false,"error":{"code":9223372036854775808}})", "Erro Synology (código -1)."},
      {R"({"success":false,"error":400})", "Erro Synology (código -1)."},
      // only the JSON value true counts as success
      {R"({"success":"true","data":{"sid":"abc"}})", "Erro Synology (código -1)."},
      {R"({"success":1,"data":{"sid":"abc"}})", "Erro Synology (código -1)."},
      {R"({"data":{"sid":"abc"}})", "Erro Synology (código -1)."},
      {R"([true])", "Erro Synology (código -1)."},
      // success without a text sid
      {R"({"success":true})", "O Synology não devolveu uma sessão válida."},
      {R"({"success":true,"data":null})", "O Synology não devolveu uma sessão válida."},
      {R"({"success":true,"data":{"sid":42}})", "O Synology não devolveu uma sessão válida."},
      {R"({"success":true,"data":{"did":"x"}})", "O Synology não devolveu uma sessão válida."},
  };
  for (const auto& c : cases) {
    // Replaces the scripted login answer for each case, so the correct account and password play
    // no part in the failure.
    nas().scenario(one_account_scenario(json::array(
        {{{"api", "SYNO.API.Auth"}, {"method", "login"}, {"contentType", "application/json"}, {"body", c.answer}}})));
    auto r = run("syno_login", merged(nas().conn(), kAccount));
    // EXPECT, not ASSERT, lets the remaining envelopes run after a mismatch; the streamed body
    // tells which one failed.
    EXPECT_FALSE(r.ok) << c.answer;
    EXPECT_EQ(r.error(), c.message) << c.answer;
  }
}

TEST_F(NasLogin, AnswersTheSessionIdOfTheNas) {
  nas().scenario(
      one_account_scenario(json::array({{{"api", "SYNO.API.Auth"},
                                         {"method", "login"},
                                         {"json", {{"success", true}, {"data", {{"sid", "Sid-0001 x"}}}}}}})));
  auto r = run("syno_login", merged(nas().conn(), kAccount));
  ASSERT_TRUE(r.ok) << r.value.dump();
  // The id comes back as a bare JSON string, with its capitals and inner space untouched.
  EXPECT_EQ(r.value, json("Sid-0001 x"));
}

TEST_F(NasLogin, AnswersThatAreNotJsonGiveTheParserText) {
  const std::string prefix = "Resposta inválida do Synology: ";
  // An HTML error page, an empty body and a truncated object: the parser rejects all three,
  // whatever the HTTP status says.
  for (const json& answer :
       {json{{"status", 500},
             {"contentType", "text/html"},
             {"body", "<html><body><h1>500 Internal Server Error</h1></body></html>"}},
        json{{"status", 200}, {"contentType", "application/json"}, {"body", ""}},
        json{{"status", 200}, {"contentType", "application/json"}, {"body", "{\"success\":true"}}}) {
    // Adds the api and method that tie the scripted answer to the login request.
    nas().scenario(
        one_account_scenario(json::array({merged(answer, {{"api", "SYNO.API.Auth"}, {"method", "login"}})})));
    auto r = run("syno_login", merged(nas().conn(), kAccount));
    ASSERT_FALSE(r.ok);
    // rfind with position 0 can match only at the start, so this is a "starts with" check.
    EXPECT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
    EXPECT_GT(r.error().size(), prefix.size()) << "the parser's text follows";
    // The HTML case has 500 both as its status and in its body, so the message may neither mention
    // the status nor quote that part of the page.
    EXPECT_EQ(r.error().find("500"), std::string::npos) << "no HTTP status message: " << r.error();
  }
}

TEST_F(NasLogin, BodyIsReadInTheCharsetOfTheAnswer) {
  // "sessão" in ISO-8859-1 (0xE3 for ã), then a byte that is not UTF-8 in a UTF-8 answer.
  struct Case {
    std::string type;
    // Base64 because the scenario is JSON text, which cannot carry a lone 0xE3 byte directly.
    std::string body_base64;
    std::string sid;
  };
  // The body is the same in all three cases and only the content type differs. With ISO-8859-1 the
  // byte 0xE3 becomes ã. With no charset, or an unknown one, the body is read as UTF-8, where that
  // byte is invalid: it turns into U+FFFD (EF BF BD) and the "o" after it survives.
  const std::vector<Case> cases = {
      {"application/json; charset=ISO-8859-1", "eyJzdWNjZXNzIjp0cnVlLCJkYXRhIjp7InNpZCI6InNlc3PjbyJ9fQ==", "sessão"},
      {"application/json", "eyJzdWNjZXNzIjp0cnVlLCJkYXRhIjp7InNpZCI6InNlc3PjbyJ9fQ==", "sess\xEF\xBF\xBDo"},
      {"application/json; charset=x-unknown",
       "eyJzdWNjZXNzIjp0cnVlLCJkYXRhIjp7InNpZCI6InNlc3PjbyJ9fQ==", "sess\xEF\xBF\xBDo"},
  };
  for (const auto& c : cases) {
    nas().scenario(one_account_scenario(json::array(
        {{{"api", "SYNO.API.Auth"}, {"method", "login"}, {"contentType", c.type}, {"bodyBase64", c.body_base64}}})));
    auto r = run("syno_login", merged(nas().conn(), kAccount));
    ASSERT_TRUE(r.ok) << c.type << ": " << r.value.dump();
    EXPECT_EQ(r.value.get<std::string>(), c.sid) << c.type;
  }
}

TEST_F(NasLogin, PasswordWithReservedCharactersArrivesIntact) {
  // Mixes the characters that have a meaning in form encoding with a non-ASCII letter. The literal
  // "%25" would show up as "%" if the value were decoded twice.
  const std::string password = "a&b=c+d e%25/ç";
  nas().scenario(json{{"accounts", json::array({{{"account", "estúdio+1"}, {"password", password}}})}});
  auto r = run("syno_login", merged(nas().conn(), {{"account", "estúdio+1"}, {"password", password}}));
  ASSERT_TRUE(r.ok) << r.value.dump();

  const json logins = nas().requests("SYNO.API.Auth", "login");
  ASSERT_EQ(logins.size(), 1u);
  const json& req = logins[0];
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["path"], "/webapi/auth.cgi");
  EXPECT_EQ(req["contentType"], "application/x-www-form-urlencoded");
  // The credentials travel in the body; nothing may be put in the URL's query.
  EXPECT_EQ(req["rawQuery"], "");
  // The list is compared in order, so a field that is added, dropped, repeated or moved fails the
  // test.
  EXPECT_EQ(keys(req["form"]),
            (std::vector<std::string>{"api", "version", "method", "account", "passwd", "session", "format"}));
  EXPECT_EQ(param(req["form"], "passwd"), password);
  EXPECT_EQ(param(req["form"], "account"), "estúdio+1");
  // The encoded form: a space becomes "+", a real "+" becomes %2B, and "%25" becomes %2525 because
  // its percent sign is escaped again. Letters outside ASCII go as their UTF-8 bytes, so ç is
  // %C3%A7.
  EXPECT_EQ(req["body"],
            "api=SYNO.API.Auth&version=6&method=login&account=est%C3%BAdio%2B1&passwd=a%26b%3Dc%2Bd+e%2525%2F%C3%A7"
            "&session=FileStation&format=sid");
}

TEST_F(NasLogin, HostRules) {
  nas().scenario(one_account_scenario());
  // 255 bytes in labels of at most 63, mapped to the fake by a name override.
  const std::string label(63, 'n');
  // Four labels of 63 bytes and three dots: 4 * 63 + 3 = 255, the longest host accepted. One more
  // byte, in the list below, is refused.
  const std::string host255 = label + "." + label + "." + label + "." + label;
  ASSERT_EQ(host255.size(), 255u);
  // Entries have the form host:port:address, so the override holds only for this port of the fake.
  nas::tuning().resolve = {host255 + ":" + std::to_string(nas().http_port) + ":127.0.0.1"};
  auto ok = run("syno_login", merged(nas().conn(), merged(kAccount, {{"host", host255}})));
  EXPECT_TRUE(ok.ok) << ok.value.dump();
  const json logins = nas().requests("SYNO.API.Auth", "login");
  ASSERT_EQ(logins.size(), 1u);
  // The name reaches the server whole in the Host header, even though the connection goes to
  // 127.0.0.1.
  EXPECT_EQ(logins[0]["host"], host255 + ":" + std::to_string(nas().http_port));

  // Spaces around a host are refused, not trimmed, and so are underscores, slashes, "@" and
  // non-ASCII letters.
  for (const std::string& bad : {host255 + "n", std::string(), std::string("   "), std::string(" 127.0.0.1"),
                                 std::string("127.0.0.1 "), std::string("nas local"), std::string("nas_local"),
                                 std::string("nas/local"), std::string("nás.local"), std::string("nas@local")}) {
    // Empties the log left by the accepted login and earlier rounds, so the check at the end of
    // the loop speaks for this host alone.
    nas().reset_log();
    auto r = run("syno_login", merged(nas().conn(), merged(kAccount, {{"host", bad}})));
    EXPECT_EQ(r.error(), "Host do Synology inválido.") << "[" << bad << "]";
    // Logout swallows network and server failures, but a malformed host is still reported because
    // it is checked before any request.
    auto out = run("syno_logout", merged(nas().conn(), {{"host", bad}, {"sid", "x"}}));
    EXPECT_EQ(out.error(), "Host do Synology inválido.") << "[" << bad << "]";
    EXPECT_TRUE(nas().requests().empty());
  }
}

TEST_F(NasLogin, BaseAddressKeepsTheHostAndPicksTheScheme) {
  // The host keeps its capitals, and the port is always written out, even 443 for https in the
  // last case.
  EXPECT_EQ(nas::syno_base_url("NAS-01.Estudio.local", 5001, true), "https://NAS-01.Estudio.local:5001/webapi");
  EXPECT_EQ(nas::syno_base_url("NAS-01.Estudio.local", 5001, false), "http://NAS-01.Estudio.local:5001/webapi");
  EXPECT_EQ(nas::syno_base_url("192.168.0.10", 5000, false), "http://192.168.0.10:5000/webapi");
  EXPECT_EQ(nas::syno_base_url("[fe80::1]", 443, true), "https://[fe80::1]:443/webapi");
}

TEST_F(NasLogin, BracketedIpv6HostReachesTheNas) {
  // The IPv6 port is optional: the fake has none when the machine lacks an IPv6 loopback, and the
  // test is then skipped, not failed.
  if (!nas().http6_port) GTEST_SKIP() << "no IPv6 loopback here";
  nas().scenario(one_account_scenario());
  // Later fields win in merged, so host and port replace those of the IPv4 connection.
  auto r = run("syno_login", merged(nas().conn(), merged(kAccount, {{"host", "[::1]"}, {"port", *nas().http6_port}})));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(nas().requests("SYNO.API.Auth", "login").size(), 1u);
}

TEST_F(NasLogin, SelfSignedCertificateNeedsTheFlagOrATrustedRoot) {
  nas().scenario(one_account_scenario());
  // The first argument of conn selects https, the second sets the flag that accepts a self-signed
  // certificate.
  auto refused = run("syno_login", merged(nas().conn(true, false), kAccount));
  const std::string prefix = "Não foi possível conectar ao Synology: ";
  ASSERT_EQ(refused.error().rfind(prefix, 0), 0u) << refused.error();
  EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find("segredo"), std::string::npos);
  // The TLS handshake comes before the request, so a refusal there means the password was never
  // sent.
  EXPECT_TRUE(nas().requests().empty()) << "nothing may reach a server that failed verification";

  auto accepted = run("syno_login", merged(nas().conn(true, true), kAccount));
  EXPECT_TRUE(accepted.ok) << accepted.value.dump();

  // Normal verification still applies without the flag: a trusted root makes it pass.
  nas::tuning().extra_ca_file = nas().cert_file;
  // The flag is off again, so this login passes only because the fake's own certificate is now
  // among the trusted roots.
  auto verified = run("syno_login", merged(nas().conn(true, false), kAccount));
  EXPECT_TRUE(verified.ok) << verified.value.dump();
}

TEST_F(NasLogin, UnreachableNasGivesTheConnectMessageWithoutSecrets) {
  json conn = nas().conn();
  // Only the port changes, so the failure comes from the connection itself and not from the host
  // rules.
  conn["port"] = closed_port();
  auto r = run("syno_login", merged(conn, {{"account", "fotografo"}, {"password", "segredo-123"}}));
  const std::string prefix = "Não foi possível conectar ao Synology: ";
  ASSERT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
  EXPECT_GT(r.error().size(), prefix.size());
  // The error text is shown to the user, so it must not echo the request's password.
  EXPECT_EQ(r.error().find("segredo-123"), std::string::npos) << r.error();
}

TEST_F(NasLogin, ConnectionClosedWithoutAnswerGivesTheConnectMessage) {
  nas().scenario(
      one_account_scenario(json::array({{{"api", "SYNO.API.Auth"}, {"method", "login"}, {"hangup", true}}})));
  auto r = run("syno_login", merged(nas().conn(), kAccount));
  // A connection dropped after the request gets the same prefix as one that was never made; it is
  // not treated as an invalid answer.
  EXPECT_EQ(r.error().rfind("Não foi possível conectar ao Synology: ", 0), 0u) << r.error();
}

TEST_F(NasLogin, LogoutSendsTheSessionAndIgnoresEveryOutcome) {
  nas().scenario(one_account_scenario());
  // A real sign-in is needed here, because the later folder listing has to show that this very
  // session was ended.
  const std::string sid = login("fotografo", "segredo", nas().conn());
  auto r = run("syno_logout", merged(nas().conn(), {{"sid", sid}}));
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Success carries no data: the answer is null.
  EXPECT_EQ(r.value, json(nullptr));
  const json outs = nas().requests("SYNO.API.Auth", "logout");
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0]["method"], "POST");
  EXPECT_EQ(outs[0]["contentType"], "application/x-www-form-urlencoded");
  // The session id goes in the form as "_sid"; neither account nor password is sent again.
  EXPECT_EQ(keys(outs[0]["form"]), (std::vector<std::string>{"api", "version", "method", "session", "_sid"}));
  EXPECT_EQ(param(outs[0]["form"], "_sid"), sid);
  // The session is gone on the NAS.
  auto listed = run("syno_list_folders", merged(nas().conn(), {{"sid", sid}}));
  EXPECT_EQ(listed.error(), "Sessão expirada. Reconecte ao Synology.");

  // A session the NAS no longer knows, an HTML error page and a dropped connection: in each case
  // the user is signed out locally, so the command still succeeds.
  for (const json& answer :
       {json{{"json", {{"success", false}, {"error", {{"code", 119}}}}}},
        json{{"status", 500}, {"contentType", "text/html"}, {"body", "<html>"}}, json{{"hangup", true}}}) {
    nas().scenario(
        one_account_scenario(json::array({merged(answer, {{"api", "SYNO.API.Auth"}, {"method", "logout"}})})));
    auto ignored = run("syno_logout", merged(nas().conn(), {{"sid", "x"}}));
    EXPECT_TRUE(ignored.ok) << answer.dump() << " " << ignored.value.dump();
  }
  json conn = nas().conn();
  // The same must hold when no connection can be made at all.
  conn["port"] = closed_port();
  auto unreachable = run("syno_logout", merged(conn, {{"sid", "x"}}));
  EXPECT_TRUE(unreachable.ok) << unreachable.value.dump();
  EXPECT_EQ(unreachable.value, json(nullptr));
}

// ---- certificate trusted on first use --------------------------------------------------------

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string; json::parse then throws, so a missing
  // pin file fails the tests that parse it.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using NasTrustOnFirstUse = NasTest;

TEST_F(NasTrustOnFirstUse, FirstConnectionRecordsTheCertificate) {
  nas().scenario(one_account_scenario());
  const std::string pins = home() / "data/app.kestrolumivarda.uploader/nas-certificates.json";
  // Signing in over https with the flag on is what writes the pin file.
  ASSERT_TRUE(run("syno_login", merged(nas().conn(true, true), kAccount)).ok);
  const json doc = json::parse(read_file(pins));
  // One entry per host and port, holding the certificate's SHA-256 fingerprint.
  ASSERT_EQ(doc["pins"].size(), 1u) << doc.dump();
  EXPECT_EQ(doc["pins"][0]["host"], "127.0.0.1");
  EXPECT_EQ(doc["pins"][0]["port"], nas().https_port);
  EXPECT_EQ(doc["pins"][0]["sha256"], nas().sha256);
  // The same certificate keeps being accepted, by every command.
  const std::string sid = login("fotografo", "segredo", nas().conn(true, true));
  EXPECT_TRUE(run("syno_list_folders", merged(nas().conn(true, true), {{"sid", sid}})).ok);
  // Plain http has no certificate to record.
  const std::string before = read_file(pins);
  ASSERT_TRUE(run("syno_login", merged(nas().conn(false, true), kAccount)).ok);
  EXPECT_EQ(read_file(pins), before);
}

TEST_F(NasTrustOnFirstUse, ChangedCertificateIsRefusedBeforeAnythingIsSent) {
  nas().scenario(one_account_scenario());
  // This first sign-in pins the current certificate and gives a valid session, so the refusals
  // below come from the certificate alone.
  const std::string sid = login("fotografo", "segredo", nas().conn(true, true));
  // Returns the fingerprint of the new certificate, while sha256 still holds the old one.
  const std::string fresh = nas().rotate_cert();
  ASSERT_NE(fresh, nas().sha256);
  // Drops the sign-in above from the log; otherwise the final check for no requests would fail.
  nas().reset_log();

  // This variable hides the login() helper for the rest of the test, so a session has to be
  // obtained before this point.
  auto login = run("syno_login", merged(nas().conn(true, true), kAccount));
  EXPECT_EQ(login.error(), nas::kCertificateChanged);
  EXPECT_NE(login.error().find("certificado do Synology mudou"), std::string::npos);
  auto listed = run("syno_list_folders", merged(nas().conn(true, true), {{"sid", sid}}));
  EXPECT_EQ(listed.error(), nas::kCertificateChanged);
  auto found = run("syno_find_by_stems",
                   merged(nas().conn(true, true), {{"sid", sid}, {"folders", {"/fotos"}}, {"stems", {"IMG_0001"}}}));
  EXPECT_EQ(found.error(), nas::kCertificateChanged);
  // Sign-in, listing, search and download are each tried, since all of them send a password or a
  // session and need the same check.
  auto fetched = run("syno_fetch_original", merged(nas().conn(true, true),
                                                   {{"account", "fotografo"}, {"sid", sid}, {"path", "/fotos/a.jpg"}}));
  EXPECT_EQ(fetched.error(), nas::kCertificateChanged);
  EXPECT_TRUE(nas().requests().empty()) << "neither the password nor the session may reach the new certificate";

  // Forgetting the host (disconnecting) trusts the new certificate on the next connection.
  ASSERT_TRUE(run("syno_clear_cache", {{"host", "127.0.0.1"}, {"account", "fotografo"}}).ok);
  auto again = run("syno_login", merged(nas().conn(true, true), kAccount));
  ASSERT_TRUE(again.ok) << again.value.dump();
  const json doc = json::parse(read_file(home() / "data/app.kestrolumivarda.uploader/nas-certificates.json"));
  // Still a single entry: the new fingerprint takes the place of the old one and is not added
  // beside it.
  ASSERT_EQ(doc["pins"].size(), 1u);
  EXPECT_EQ(doc["pins"][0]["sha256"], fresh);
}

TEST_F(NasTrustOnFirstUse, ClearForgetsOnlyThatHost) {
  const std::string file = home() / "data/app.kestrolumivarda.uploader/nas-certificates.json";
  // Opens the same file the commands use, so pins can be planted here and the command's effect
  // seen through this object.
  nas::CertificatePins pins(file);
  pins.remember("NAS.local", 5001, "AA");
  pins.remember("nas.local", 5002, "bb");
  pins.remember("outro.local", 5001, "cc");
  // Hosts are matched without regard to case, and the fingerprint stored as "AA" comes back in
  // lower case.
  EXPECT_EQ(pins.find("nas.LOCAL", 5001), "aa");
  // The port is part of the key, so a pin for 5001 or 5002 says nothing about 5003.
  EXPECT_EQ(pins.find("nas.local", 5003), std::nullopt);
  // The command takes no port, so it forgets the host's pins on both 5001 and 5002. The account
  // named here has no part in choosing them.
  ASSERT_TRUE(run("syno_clear_cache", {{"host", "Nas.Local"}, {"account", "qualquer"}}).ok);
  EXPECT_EQ(pins.find("nas.local", 5001), std::nullopt);
  EXPECT_EQ(pins.find("nas.local", 5002), std::nullopt);
  // Another host on the same port keeps its pin, so clearing goes by host and does not empty the
  // file.
  EXPECT_EQ(pins.find("outro.local", 5001), "cc");
}

}  // namespace
}  // namespace kestro::testing
