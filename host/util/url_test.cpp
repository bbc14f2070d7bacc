/*
 * Drives parse_url with a table of inputs and the parts each must yield, a list of texts it must
 * refuse, a drive-path case, and round trips through href. Each Parsed row gives the expected
 * scheme, host, port, path, segments, query, fragment and origin, and SCOPED_TRACE names the input
 * of any failing check.
 */
#include "host/util/url.h"

#include <gtest/gtest.h>

namespace kzv {
namespace {

// Rows are aggregate-initialised, so each one lists its values in this field order, with
// std::nullopt for absent optional parts.
struct Parsed {
  std::string text;
  std::string scheme, host;
  // An expected port appears only when it differs from the scheme's default, because parse_url
  // drops a default port.
  std::optional<uint16_t> port;
  std::string path;
  std::vector<std::string> segments;
  std::optional<std::string> query, fragment;
  std::string origin;
};

TEST(Url, ParsesTheParts) {
  const Parsed cases[] = {
      {"http://kelvaro.localhost:4321", "http", "kelvaro.localhost", 4321, "/", {""},
       std::nullopt, std::nullopt, "http://kelvaro.localhost:4321"},
      {"HTTP://Kelvaro.LOCALHOST:80/a/b?x=1#f", "http", "kelvaro.localhost", std::nullopt,
       "/a/b", {"a", "b"}, "x=1", "f", "http://kelvaro.localhost"},
      {"https://example.com:443/", "https", "example.com", std::nullopt, "/", {""},
       std::nullopt, std::nullopt, "https://example.com"},
      // Non-special schemes keep their host; their origin is opaque.
      {"kelvaro://localhost", "kelvaro", "localhost", std::nullopt, "", {}, std::nullopt,
       std::nullopt, "null"},
      {"kelvaro-ipc://localhost/plugin%3Afs%7Cread_file", "kelvaro-ipc", "localhost",
       std::nullopt, "/plugin%3Afs%7Cread_file", {"plugin%3Afs%7Cread_file"}, std::nullopt,
       std::nullopt, "null"},
      // Dot segments are resolved, also in their encoded forms; backslashes separate in http.
      {"http://h/a/./b/../c/%2e%2E/d", "http", "h", std::nullopt, "/a/d", {"a", "d"},
       std::nullopt, std::nullopt, "http://h"},
      {"http://h\\a\\b", "http", "h", std::nullopt, "/a/b", {"a", "b"}, std::nullopt,
       std::nullopt, "http://h"},
      {"http://h/a/..", "http", "h", std::nullopt, "/", {""}, std::nullopt, std::nullopt,
       "http://h"},
      // Blanks and non-ASCII in a path are percent-encoded; escapes already there stay.
      {"file:///home/ed/R%C3%B6llen/a b.tsv", "file", "", std::nullopt,
       "/home/ed/R%C3%B6llen/a%20b.tsv", {"home", "ed", "R%C3%B6llen", "a%20b.tsv"},
       std::nullopt, std::nullopt, "null"},
      {"file:///home/ed/R\xC3\xB6llen", "file", "", std::nullopt, "/home/ed/R%C3%B6llen",
       {"home", "ed", "R%C3%B6llen"}, std::nullopt, std::nullopt, "null"},
      // "localhost" names no host in a file URL; another host is kept.
      {"file://localhost/etc/hosts", "file", "", std::nullopt, "/etc/hosts", {"etc", "hosts"},
       std::nullopt, std::nullopt, "null"},
      {"file://server/share/x", "file", "server", std::nullopt, "/share/x", {"share", "x"},
       std::nullopt, std::nullopt, "null"},
      // A drive letter is not removed by "..".
      {"file:///C:/Daten/../../x.tsv", "file", "", std::nullopt, "/C:/x.tsv", {"C:", "x.tsv"},
       std::nullopt, std::nullopt, "null"},
      {"mailto:ed@example.com", "mailto", "", std::nullopt, "ed@example.com", {}, std::nullopt,
       std::nullopt, "null"},
      {"  http://h/x\t\n  ", "http", "h", std::nullopt, "/x", {"x"}, std::nullopt,
       std::nullopt, "http://h"},
      {"http://[::1]:8080/", "http", "[::1]", 8080, "/", {""}, std::nullopt, std::nullopt,
       "http://[::1]:8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text);
    // ASSERT_TRUE returns from the whole test body, so once one input is refused the later rows
    // are not checked.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->segments, c.segments);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);
    EXPECT_EQ(url->origin(), c.origin);
  }
}

TEST(Url, RefusesWhatIsNoAbsoluteUrl) {
  const char* cases[] = {
      "", "null", "/relative/path", "kelvaro.localhost", "1http://h", "http://",
      "http://h:99999/", "http://h:12a/", "http://a b/", "http://h%00/", "file://h:80/x",
      "http://[::1/",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_url(text)) << text;
}

TEST(Url, AWindowsDrivePathHasAOneLetterScheme) {
  auto url = parse_url("C:\\Daten\\rollen.tsv");
  ASSERT_TRUE(url);
  // The scheme is lower-cased to "c", and with no authority and a rest that does not begin with
  // '/', the path is opaque.
  EXPECT_EQ(url->scheme, "c");
  EXPECT_TRUE(url->opaque_path);
}

TEST(Url, SerialisesBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP://User:pw@Example.COM:8080/a/./b?q#f", "http://User:pw@example.com:8080/a/b?q#f"},
      {"http://example.com", "http://example.com/"},
      {"kelvaro://localhost", "kelvaro://localhost"},
      {"tel:+49 30 1234", "tel:+49 30 1234"},
  };
  for (const auto& [in, out] : cases) {
    auto url = parse_url(in);
    ASSERT_TRUE(url) << in;
    EXPECT_EQ(url->href(), out);
  }
}

}  // namespace
}  // namespace kzv
