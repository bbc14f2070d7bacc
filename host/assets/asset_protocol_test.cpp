// The asset protocol over a small front end that the generator packs from a fixture folder.
#include "host/assets/asset_protocol.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "config/assetpack/assetpack.h"
#include "host/util/percent.h"

namespace kzv::assets {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Its escaped bytes are changed by utf8_lossy, which the check at the end of the first test relies
// on.
const std::string kIndex = "<!doctype html><html><body>Start \xff\xfe</body></html>";

class AssetProtocol : public ::testing::Test {
 protected:
  // Packs once for the whole suite: files are written to a fresh temporary folder and packed, the
  // folder is removed, and the built table is kept in a raw pointer freed after the last test.
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "kzv-front-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why the template is a mutable string.
    fs::path dir = mkdtemp(tmpl.data());
    // Files that stand for a real front end, plus pairs that test the order: guide.html beside
    // guide/index.html, plain beside plain.html. Contents with embedded NUL bytes use the s suffix
    // so the literal is not cut at the first NUL.
    const std::pair<std::string, std::string> files[] = {
        {"index.html", kIndex},
        {"about.html", "<p>About</p>"},
        {"guide.html", "<p>Guide page</p>"},
        {"guide/index.html", "<p>Guide folder</p>"},
        {"plain", "<p>Plain file</p>"},
        {"plain.html", "<p>Plain page</p>"},
        {"docs/index.html", "<html><body>Docs</body></html>"},
        {"_app/env.js", "export const env={}"},
        {"_app/version.json", "{\"version\":\"1765000000000\"}"},
        {"_app/immutable/assets/dm-sans-latin-wght-normal.Ab12_-xY.woff2", "wOF2\0\1\0\0rest"s},
        {"_app/immutable/assets/dm-sans-old.woff", "wOFF\0\1\0\0rest"s},
        {"_app/immutable/assets/0.DJX6uTza.css", "body{margin:0}"},
        {"favicon.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s},
        {"kzv-background.webp", "RIFF\x24\0\0\0WEBPVP8 "s},
        {"logo.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
        {"lib.mjs", "export default 1"},
        {"blob.bin", "plain words"},
        {"data.weird", "hello"},
        {"a b.txt", "spaced"},
        {"note.txt", "raw \xff bytes"},
    };
    for (const auto& [name, content] : files) {
      fs::create_directories((dir / name).parent_path());
      // Binary mode writes the contents byte for byte.
      std::ofstream(dir / name, std::ios::binary) << content;
    }
    auto packed = assetpack::pack_directory(dir);
    fs::remove_all(dir);
    ASSERT_TRUE(packed) << packed.error();
    auto table = assetpack::PackedTable::build(std::move(*packed));
    ASSERT_TRUE(table) << table.error();
    // release takes the table out of its owner; TearDownTestSuite deletes it.
    table_ = std::move(*table).release();
  }
  static void TearDownTestSuite() { delete table_; }

  // Every request goes through serve_asset_request with kOrigin as the asset origin, which the
  // header checks expect back.
  static platform::HttpResponse get(const std::string& uri) {
    platform::HttpRequest req;
    req.method = "GET";
    req.uri = uri;
    return serve_asset_request(table_->table(), kOrigin, req);
  }
  static std::string body(const platform::HttpResponse& r) {
    return std::string(r.body.begin(), r.body.end());
  }

  static constexpr const char* kOrigin = "kelvaro://localhost";
  static assetpack::PackedTable* table_;
};
assetpack::PackedTable* AssetProtocol::table_ = nullptr;

TEST_F(AssetProtocol, ServesFilesWithTheirTypesAndFallbacks) {
  const std::string index = utf8_lossy(kIndex);  // HTML is served as well-formed UTF-8
  struct Case {
    std::string uri;
    std::string body;
    std::string type;
  };
  // Traces: about misses as itself and is found as about.html; guide finds guide.html before
  // guide/index.html; ../_app/env.js and its escaped form decode to the same text, which names no
  // key, so index.html is served.
  const Case cases[] = {
      // the start page, for the bare origin, "/" and its own name, on both platforms' origins
      {"kelvaro://localhost", index, "text/html"},
      {"kelvaro://localhost/", index, "text/html"},
      {"kelvaro://localhost/index.html", index, "text/html"},
      {"http://kelvaro.localhost:1234", index, "text/html"},
      {"http://kelvaro.localhost:1234/", index, "text/html"},
      {"http://kelvaro.localhost:1234/index.html?x=1", index, "text/html"},
      // a route path has no file of its own and falls back to the start page
      {"kelvaro://localhost/tsv-to-kzv", index, "text/html"},
      {"kelvaro://localhost/import/", index, "text/html"},
      // "<path>.html" and "<path>/index.html" come before the start page
      {"kelvaro://localhost/about", "<p>About</p>", "text/html"},
      {"kelvaro://localhost/guide", "<p>Guide page</p>", "text/html"},
      {"kelvaro://localhost/plain", "<p>Plain file</p>", "text/html"},
      {"kelvaro://localhost/docs", "<html><body>Docs</body></html>", "text/html"},
      {"kelvaro://localhost/docs/", "<html><body>Docs</body></html>", "text/html"},
      // query and fragment play no part
      {"kelvaro://localhost/_app/version.json?v=2#top", "{\"version\":\"1765000000000\"}",
       "application/json"},
      {"kelvaro://localhost/_app/version.json#a?b", "{\"version\":\"1765000000000\"}",
       "application/json"},
      // one trailing "/" is dropped
      {"kelvaro://localhost/_app/env.js/", "export const env={}", "text/javascript"},
      // percent-escapes are looked up decoded
      {"kelvaro://localhost/a%20b.txt", "spaced", "text/plain"},
      {"kelvaro://localhost/%5Fapp/env%2Ejs", "export const env={}", "text/javascript"},
      // not stored, unknown extension: the start page, typed by its content
      {"kelvaro://localhost/nothing.xyz", index, "text/html"},
      // stored, but no row names the extension: the fallback type
      {"kelvaro://localhost/data.weird", "hello", "text/html"},
      // a climbing path names no stored key
      {"kelvaro://localhost/../_app/env.js", index, "text/html"},
      {"kelvaro://localhost/%2E%2E/_app/env.js", index, "text/html"},
      // the front end's kinds of files
      {"kelvaro://localhost/_app/immutable/assets/dm-sans-latin-wght-normal.Ab12_-xY.woff2",
       "wOF2\0\1\0\0rest"s, "application/font-woff"},
      {"kelvaro://localhost/_app/immutable/assets/dm-sans-old.woff", "wOFF\0\1\0\0rest"s,
       "application/font-woff"},
      {"kelvaro://localhost/_app/immutable/assets/0.DJX6uTza.css", "body{margin:0}", "text/css"},
      {"kelvaro://localhost/favicon.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"kelvaro://localhost/kzv-background.webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"kelvaro://localhost/logo.svg",
       "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {"kelvaro://localhost/lib.mjs", "export default 1", "text/javascript"},
      {"kelvaro://localhost/blob.bin", "plain words", "application/octet-stream"},
      // only HTML is made well-formed; other files are served as stored
      {"kelvaro://localhost/note.txt", "raw \xff bytes", "text/plain"},
  };
  // Each answer must be 200 with the expected body and exactly two headers, the origin header
  // first and Content-Type second.
  for (const Case& c : cases) {
    platform::HttpResponse r = get(c.uri);
    EXPECT_EQ(r.status, 200) << c.uri;
    EXPECT_EQ(body(r), c.body) << c.uri;
    ASSERT_EQ(r.headers.size(), 2u) << c.uri;  // in particular, no Content-Security-Policy
    EXPECT_EQ(r.headers[0].name, "Access-Control-Allow-Origin");
    EXPECT_EQ(r.headers[0].value, kOrigin);
    EXPECT_EQ(r.headers[1].name, "Content-Type");
    EXPECT_EQ(r.headers[1].value, c.type) << c.uri;
  }
  // Guards the fixture: were the stored start page already well-formed, the HTML conversion would
  // go untested.
  EXPECT_NE(index, kIndex);
}

// Builds tables from explicit file lists, with no index.html or with a spoiled entry, which the
// packed fixture cannot express.
class MissingStart : public ::testing::Test {
 protected:
  static std::unique_ptr<assetpack::PackedTable> table(std::vector<assetpack::PackedFile> files) {
    // Each file's stored form is its raw bytes compressed with Brotli.
    for (auto& f : files) f.stored = assetpack::brotli_compress(f.raw);
    auto t = assetpack::PackedTable::build(std::move(files));
    EXPECT_TRUE(t) << t.error();
    return std::move(*t);
  }
};

// Only app.js is stored, so all four candidates miss. Traces: missing%20file/ loses its slash and
// is decoded; a/b.css?q loses the query and the leading slash; the bare origin becomes index.html;
// the lone escaped byte is not UTF-8, so the text holds what utf8_lossy makes of it.
TEST_F(MissingStart, NoCandidateGives500WithTheErrorText) {
  auto t = table({{"/app.js", {'1'}, {}}});
  struct Case {
    std::string uri, text;
  };
  const Case cases[] = {
      {"kelvaro://localhost/missing%20file/", "asset not found: missing file"},
      {"http://kelvaro.localhost:9/a/b.css?q", "asset not found: a/b.css"},
      {"kelvaro://localhost", "asset not found: index.html"},
      {"kelvaro://localhost/%FF", "asset not found: \xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    platform::HttpRequest req;
    req.uri = c.uri;
    platform::HttpResponse r = serve_asset_request(t->table(), "http://kelvaro.localhost:9", req);
    EXPECT_EQ(r.status, 500) << c.uri;
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), c.text) << c.uri;
    ASSERT_EQ(r.headers.size(), 2u);
    // On a 500 the Content-Type header comes first and the origin header second, unlike the 200
    // order checked above.
    EXPECT_EQ(r.headers[0].name, "Content-Type");
    EXPECT_EQ(r.headers[0].value, "text/plain");
    EXPECT_EQ(r.headers[1].name, "Access-Control-Allow-Origin");
    EXPECT_EQ(r.headers[1].value, "http://kelvaro.localhost:9");
  }
}

TEST_F(MissingStart, UndecompressableCandidateFallsThroughToTheNext) {
  std::vector<assetpack::PackedFile> files = {
      {"/index.html", {'<', 'p', '>', 'i'}, {}},
      {"/page", {'x'}, {}},
      {"/page.html", {'<', 'p', '>', 'h'}, {}},
  };
  for (auto& f : files) f.stored = assetpack::brotli_compress(f.raw);
  // Cutting the compressed page to one byte makes it fail to decompress, so the lookup gives
  // nothing and page.html, the next candidate, is served.
  files[1].stored.resize(1);  // "/page" is spoiled
  auto t = assetpack::PackedTable::build(std::move(files));
  ASSERT_TRUE(t);
  auto page = resolve_asset((*t)->table(), "/page");
  ASSERT_TRUE(page);
  EXPECT_EQ(std::string(page->bytes.begin(), page->bytes.end()), "<p>h");
}

// Traces: /x.json and /theme.css miss and get index.html, which carries no HTML signature, so
// their own extensions decide. /route has no dot and no row, so text/html, the fallback, applies.
// / becomes index.html and takes the html row.
TEST_F(MissingStart, TypeComesFromTheRequestedPathNotTheKeyFound) {
  // A start page without an HTML signature: its type then follows the path that was asked for.
  auto t = table({{"/index.html", {'h', 'i'}, {}}});
  struct Case {
    std::string_view path, type;
  };
  const Case cases[] = {
      {"/x.json", "application/json"},
      {"/theme.css", "text/css"},
      {"/route", "text/html"},
      {"/", "text/html"},
  };
  for (const Case& c : cases) {
    auto asset = resolve_asset(t->table(), c.path);
    ASSERT_TRUE(asset) << c.path;
    EXPECT_EQ(std::string(asset->bytes.begin(), asset->bytes.end()), "hi");
    EXPECT_EQ(asset->mime_type, c.type) << c.path;
  }
}

TEST(RequestPath, RemovesAnyOriginAndCutsQueryAndFragment) {
  struct Case {
    std::string_view uri, path;
  };
  const Case cases[] = {
      {"kelvaro://localhost/index.html?x", "/index.html"},
      {"kelvaro://localhost", ""},
      {"kelvaro://localhost?x=/y", ""},
      {"http://kelvaro.localhost:1234/a/b#c/d", "/a/b"},
      {"https://user@host.example:8/p", "/p"},
      {"/already/a/path", "/already/a/path"},
      {"/a?b://c", "/a"},
      {"/x/http://y", "/x/http://y"},  // "://" inside a path does not start an origin
  };
  for (const Case& c : cases) EXPECT_EQ(request_path(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace kzv::assets
