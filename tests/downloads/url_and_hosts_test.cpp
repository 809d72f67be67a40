// URL parsing as the page's URLs are read, the download host allow-list, the URL check and the
// redirect rule.
#include <gtest/gtest.h>

#include "base/error.h"
#include "downloads/download_client.h"
#include "http/url.h"

namespace kestro::downloads {
namespace {

// Each text is parsed and compared with its normalised form, its host and whether that host is an
// IP address. The host rules rely on this, since they compare names only after parsing.
TEST(NetUrlParse, AbsoluteUrlsAreNormalisedLikeABrowserDoes) {
  struct Case {
    const char* in;
    const char* href;
    const char* host;
    bool ip;
  };
  for (const Case& c : {
           Case{"HTTPS://Fotos.Example.Test/a/b.JPG?x=1#f", "https://fotos.example.test/a/b.JPG?x=1#f",
                "fotos.example.test", false},
           Case{"  https://example.test:443/p \n", "https://example.test/p", "example.test", false},
           Case{"https://u:p@example.test:8443", "https://u:p@example.test:8443/", "example.test", false},
           Case{"https:\\\\example.test\\a\\..\\b/./c", "https://example.test/b/c", "example.test", false},
           Case{"https:example.test/x", "https://example.test/x", "example.test", false},
           Case{"https://ex%41mple.test/a b/%7e", "https://example.test/a%20b/%7e", "example.test", false},
           Case{"https://b\xc3\xbc"
                "cher.example/x",
                "https://xn--bcher-kva.example/x", "xn--bcher-kva.example", false},
           Case{"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1", true},
           Case{"https://2130706433/", "https://127.0.0.1/", "127.0.0.1", true},
           Case{"https://[0:0:0:0:0:0:0:1]:8080/", "https://[::1]:8080/", "[::1]", true},
           Case{"https://[2001:db8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]", true},
           Case{"https://example.test./x", "https://example.test./x", "example.test.", false},
           Case{"https://example.test/a/%2e%2E/b?q=a b'", "https://example.test/b?q=a%20b%27", "example.test", false},
       }) {
    auto u = http::parse_url(c.in);
    // An ASSERT, because the checks below dereference the result.
    ASSERT_TRUE(u.has_value()) << c.in;
    EXPECT_EQ(u->href(), c.href) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->host_is_ip, c.ip) << c.in;
  }
}

// A text without its own scheme and host is refused, as there is no base address to complete it
// with.
TEST(NetUrlParse, TextsThatAreNotAbsoluteUrlsAreRefused) {
  for (const char* bad : {"", "   ", "foto.jpg", "/relative/path", "//example.test/x", "https://",
                          "https://exa mple.test/", "https://[::1/", "https://example.test:99999/",
                          "https://example.test:8a/", "https://1.2.3.256/", "https://a<b.test/", "1https://x.test/"}) {
    EXPECT_FALSE(http::parse_url(bad).has_value()) << bad;
  }
}

TEST(DownloadHostList, MatrixOfHostsSchemesAndAddresses) {
  // The shipped lists: kestrolumivarda.com.br and kestrolumivarda.app with their sub-domains;
  // amazonaws.com and cloudfront.net only through a sub-domain.
  struct Case {
    const char* url;
    bool allowed;
  };
  // A sub-domain needs a dot before the listed name, so "evilkestrolumivarda.app" fails although
  // it ends in the right letters. A listed name in the middle of a longer host doesn't count
  // either. A trailing dot makes a different host and is refused, while user data, port and letter
  // case make no difference.
  for (const Case& c : {
           Case{"https://kestrolumivarda.app/x.jpg", true},
           Case{"https://kestrolumivarda.com.br/x.jpg", true},
           Case{"https://user:pw@fotos.kestrolumivarda.app:8443/x.jpg", true},
           Case{"https://a.b.kestrolumivarda.com.br/x", true},
           Case{"https://FOTOS.KestroLumivarda.APP/x", true},
           Case{"HTTPS://fotos.kestrolumivarda.app/x", true},
           Case{"https://bucket.s3.amazonaws.com/k", true},
           Case{"https://d111.cloudfront.net/k", true},
           Case{"https://amazonaws.com/k", false},
           Case{"https://cloudfront.net/k", false},
           Case{"https://kestrolumivarda.app./x", false},
           Case{"https://fotos.kestrolumivarda.app./x", false},
           Case{"https://evilkestrolumivarda.app/x", false},
           Case{"https://notamazonaws.com/x", false},
           Case{"https://kestrolumivarda.app.evil.test/x", false},
           Case{"https://127.0.0.1/x", false},
           Case{"https://[::1]/x", false},
           Case{"https://0x7f.1/x", false},
           Case{"http://kestrolumivarda.app/x", false},
           Case{"ftp://kestrolumivarda.app/x", false},
           Case{"wss://kestrolumivarda.app/x", false},
       }) {
    auto u = http::parse_url(c.url);
    // Even the refused URLs must parse, so each false below comes from the host rule and not from
    // a malformed text.
    ASSERT_TRUE(u.has_value()) << c.url;
    EXPECT_EQ(is_allowed_download_host(*u), c.allowed) << c.url;
  }
}

TEST(DownloadHostList, ExactOriginsAdmitOnlyThatSchemeHostAndPort) {
  // A development build admits its loopback fakes by exact origin, nothing around them.
  const DownloadHosts hosts{{"kestrolumivarda.app"}, {}, {"http://127.0.0.1:47805", "http://127.0.0.1:47808"}};
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const Case& c : {
           Case{"http://127.0.0.1:47805/objects/galerias/201/1-original.png", true},
           Case{"http://127.0.0.1:47808/x?y=1#z", true},
           Case{"http://127.0.0.1:47806/x", false},
           Case{"https://127.0.0.1:47805/x", false},
           Case{"http://localhost:47805/x", false},
           Case{"http://user@127.0.0.1:47805/x", false},
           Case{"http://127.0.0.2:47805/x", false},
           Case{"http://127.0.0.1/x", false},
           Case{"https://fotos.kestrolumivarda.app/x", true},
       }) {
    auto u = http::parse_url(c.url);
    ASSERT_TRUE(u.has_value()) << c.url;
    EXPECT_EQ(is_allowed_download_host(*u, hosts), c.allowed) << c.url;
  }
  // Without origins (the production lists) no plain-http address passes.
  EXPECT_FALSE(is_allowed_download_host(*http::parse_url("http://127.0.0.1:47805/x"),
                                        DownloadHosts{{"kestrolumivarda.app"}, {}, {}}));
}

// Texts that can't be parsed and URLs that aren't allowed get different messages. A wrong scheme
// on a good host counts as not allowed.
TEST(DownloadHostList, UrlCheckMessages) {
  struct Case {
    const char* url;
    const char* message;  // nullptr: accepted
  };
  for (const Case& c :
       {Case{"https://fotos.kestrolumivarda.app/a.jpg", nullptr}, Case{"not a url", "URL de download inválida."},
        Case{"/fotos/a.jpg", "URL de download inválida."}, Case{"https://", "URL de download inválida."},
        Case{"http://fotos.kestrolumivarda.app/a.jpg", "O domínio informado não é permitido para download."},
        Case{"ftp://kestrolumivarda.app/a.jpg", "O domínio informado não é permitido para download."},
        Case{"https://example.test/a.jpg", "O domínio informado não é permitido para download."}}) {
    try {
      http::Url u = check_download_url(c.url);
      // Reached only when the check did not throw, so the case must be one that expects no
      // message.
      EXPECT_EQ(c.message, nullptr) << c.url;
    } catch (const CommandError& e) {
      // Stops the test before the comparison below, which would otherwise compare a string with a
      // null pointer.
      ASSERT_NE(c.message, nullptr) << c.url << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), c.message) << c.url;
    }
  }
}

// Calls the rule directly, without a server. An empty result means the redirect may be followed,
// and a text is the reason for refusing it.
TEST(DownloadHostList, RedirectRuleCountsHopsAndChecksEveryTarget) {
  const std::string ok = "https://cdn.kestrolumivarda.app/b.jpg";
  // The list starts with the original address, so it holds one entry more than the redirects
  // already followed.
  std::vector<std::string> visited = {"https://kestrolumivarda.app/a.jpg"};
  // At hop 1 the list has one entry and at hop 4 it has four, and all four pass. The fifth call
  // sees five entries and is refused, although its target is allowed.
  for (int hop = 1; hop <= 4; ++hop) {
    EXPECT_EQ(download_redirect_policy(visited, ok), std::nullopt) << hop;
    visited.push_back(ok);
  }
  EXPECT_EQ(download_redirect_policy(visited, ok), "redirecionamentos demais");
  // Back to the original address alone, so the refusals below come from the target and not from
  // the number of hops.
  visited.resize(1);
  EXPECT_EQ(download_redirect_policy(visited, "https://evil.example.test/a.jpg"),
            "redirecionamento para domínio não permitido");
  EXPECT_EQ(download_redirect_policy(visited, "http://kestrolumivarda.app/a.jpg"),
            "redirecionamento para domínio não permitido");
  // A target that can't be parsed is refused with the same text as a foreign host, not with an
  // error of its own.
  EXPECT_EQ(download_redirect_policy(visited, "::not a url::"), "redirecionamento para domínio não permitido");
}

// No DownloadEnv is created in this test, so it reads the settings as they are without any
// override.
TEST(DownloadHostList, ShippedSettingsHoldTheDocumentedLimits) {
  const auto s = download_settings();
  EXPECT_EQ(s->connect_timeout, std::chrono::seconds(20));
  EXPECT_EQ(s->total_timeout, std::chrono::seconds(900));
  EXPECT_EQ(s->max_redirects, 4u);
  // Attempts include the first one, so three attempts mean at most two pauses between them.
  EXPECT_EQ(s->attempts, 3);
  EXPECT_EQ(s->retry_pause, std::chrono::milliseconds(600));
  // The file cap is 1 << 30 bytes and the preview cap below is 200 << 20, the sizes that the
  // oversized replies in the other tests exceed by one byte.
  EXPECT_EQ(s->max_file_bytes, 1073741824u);
  EXPECT_EQ(s->max_preview_bytes, 209715200u);
  EXPECT_EQ(s->hosts.with_self, (std::vector<std::string>{"kestrolumivarda.com.br", "kestrolumivarda.app"}));
  EXPECT_EQ(s->hosts.sub_only, (std::vector<std::string>{"amazonaws.com", "cloudfront.net"}));
}

}  // namespace
}  // namespace kestro::downloads
