// Writes url_cases.json: hostile and unusual URL texts with what a browser's URL parser (Node's
// WHATWG `URL`) makes of them. The native parser's test reads the file; run this script again
// after adding a case:  node tests/http/url_cases.mjs
import { writeFileSync } from "node:fs";

const inputs = [
  // case, default ports, dot segments
  "HTTPS://API.Example.COM:443/a/./b/../c?Q=1#F",
  "http://example.com:80/",
  "http://example.com:8080",
  "https://example.com:0/",
  "https://example.com:65535/",
  "https://example.com:65536/",
  "https://example.com:/x",
  "https://example.com:+1/",
  "https://example.com:1a/",
  "http://example.com/a/%2e%2E/b",
  "http://example.com/a/.%2e/b/..",
  "http://example.com/..//a",
  // user information and confusable authorities
  "https://user:pa ss@example.com/",
  "https://user@evil.test@example.com/",
  "https://example.com@evil.test/",
  "https://evil.test\\@example.com/",
  "https://example.com\\evil.test/",
  "https://example.com%2f@evil.test/",
  "https://:@example.com/",
  "https://@example.com/",
  // hosts: IPv4 spellings, IPv6, IDNA, forbidden code points
  "http://0x7f.1/",
  "http://2130706433/",
  "http://0177.0.0.1/",
  "http://127.1/",
  "http://127.0.0.1./",
  "http://1.2.3.4.5/",
  "http://256.0.0.1/",
  "http://999999999999/",
  "http://[::1]/",
  "http://[0:0:0:0:0:0:0:1]:8080/",
  "http://[::ffff:127.0.0.1]/",
  "http://[1:2:3:4:5:6:7:8:9]/",
  "http://[::1/",
  "https://EXAMPLE.com./",
  "https://bücher.example/",
  "https://xn--bcher-kva.example/",
  "https://ex%41mple.com/",
  "https://exa%00mple.com/",
  "https://exa mple.com/",
  "https://exa<mple.com/",
  "https://exa^mple.com/",
  "https://a..b/",
  "https:///example.com/",
  "https:example.com/",
  "https:/example.com/",
  "https://\u0000example.com/",
  "  https://example.com/  ",
  "https://exa\tmple.com/\n",
  "https://example.com/\u00e9?\u00e9#\u00e9",
  "https://example.com/a b?c d#e f",
  "https://example.com/%zz",
  "https://example.com/?a=1&b=%2G",
  "https://example.com/#frag#ment",
  "https://example.com/\"<>`{}",
  "https://example.com/?\"<>`'",
  // schemes
  "javascript:alert(1)",
  "data:text/html,<script>",
  "file:///etc/passwd",
  "FILE://localhost/etc/hosts",
  "mailto:a@example.com",
  "ftp://example.com:21/",
  "ws://example.com:80/",
  "wss://example.com:443/chat",
  "h%74tp://example.com/",
  "1http://example.com/",
  "http//example.com/",
  "//example.com/",
  "/relative/path",
  "",
  "http:",
  "http://",
  "https://?",
];

const cases = inputs.map((input) => {
  try {
    return { input, href: new URL(input).href };
  } catch {
    return { input, href: null };
  }
});
writeFileSync(new URL("./url_cases.json", import.meta.url), JSON.stringify(cases, null, 1) + "\n");
console.log(`${cases.length} cases`);
