/*
 * Exercises the fs command service end to end over a fake platform and a per-run RuntimeScope. The
 * fixture turns a command name and JSON arguments into a Call, attaches the settings grant scope
 * only to the scoped commands, finds the command in the service's table and runs it. A single
 * outcome string is then compared against the expectation. Writes travel as the page sends them:
 * the path and options in headers, the content as the payload. The runtime scope starts empty in
 * every test and opens paths only through allow_dropped_paths, so each test widens it before
 * touching its temporary files.
 */
#include "host/services/fs/fs_service.h"

#include <gtest/gtest.h>

#include <set>

#include "host/platform/fake/fake_platform.h"
#include "host/services/fs/fs_path.h"
#include "host/services/fs/runtime_scope.h"
#include "host/services/fs/test_support.h"
#include "host/util/percent.h"

namespace kzv::fs {
namespace {

using testing::present;
using testing::read_all;
using testing::TempDir;

// Held as a std::string so expectation tables can join it with "error:" and other text by plain
// concatenation.
const std::string kTraversal(kTraversalRefusal);

// The file scope that the grants give exists, mkdir, read_text_file, remove and
// write_text_file; the other commands carry none.
config::Scope settings_scope() {
  config::Scope s;
  // Every entry has no second value. A folder entry admits the folder itself but not what lies in
  // it, which is why "other.yaml" under the config folder is refused. A granted file that is
  // absent answers "false" to exists rather than being refused.
  for (const char* p : {"$APPCONFIG", "$APPCONFIG/config.yaml", "$APPCONFIG/.auth.yaml",
                        "$APPDATA", "$APPDATA/db", "$APPDATA/kelvaro.db"})
    s.allow.push_back({std::string(p), std::nullopt});
  return s;
}

bool is_scoped(const std::string& name) {
  // Built once on first use. Only these names get settings_scope() in call(), so read_file and
  // write_file are refused the very files these commands may reach.
  static const std::set<std::string> scoped = {"exists", "mkdir", "read_text_file", "remove",
                                               "write_text_file"};
  return scoped.count(name) > 0;
}

// A result as one comparable text: "error:<text>", "bytes:<content>" or the JSON value.
std::string outcome(const Result<Reply>& r) {
  // Errors are checked first because value() is only read on success.
  if (!r.ok()) return "error:" + r.error();
  // Bytes are turned into raw text, so binary and empty contents compare byte for byte.
  if (const auto* b = std::get_if<Bytes>(&r.value())) return "bytes:" + std::string(b->begin(), b->end());
  // Any other reply is dumped as JSON: a unit reply reads "null", exists gives "true" or "false",
  // and strings keep their quotes.
  return std::get<ordered_json>(r.value()).dump();
}

class FsService : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so platform and scope exist before make_service
  // receives them. The two folders are read afterwards in the body.
  FsService() : service(make_service(platform, scope)) {
    // The fake platform's answers are dereferenced unchecked. Relative paths with baseDir 13
    // resolve under config_dir and those with baseDir 14 under data_dir, as the expected refusal
    // texts show.
    config_dir = *platform.base_folder(13);
    data_dir = *platform.base_folder(14);
  }

  // Both window and webview labels are "main". The command string is the service prefix joined to
  // the name, while lookup in run() uses name alone.
  Call call(const std::string& name, json args) const {
    Call c;
    c.command = "plugin:fs|" + name;
    c.service = "fs";
    c.name = name;
    c.payload = std::move(args);
    c.window_label = c.webview_label = "main";
    if (is_scoped(name)) c.command_scopes.push_back(settings_scope());
    return c;
  }

  Result<Reply> run(const Call& c) const {
    // An unknown name becomes an error result instead of an exception, so it can still go through
    // outcome().
    auto it = service.commands.find(c.name);
    if (it == service.commands.end()) return err("Command " + c.name + " not found");
    return it->second.run(c);
  }

  // Shorthand for the JSON-argument commands: build the Call, then run it.
  Result<Reply> run(const std::string& name, json args) const { return run(call(name, std::move(args))); }

  // A write as the page API sends it: the path percent-encoded in a header, raw bytes.
  Call write_call(const std::string& name, const std::optional<std::string>& path,
                  const std::optional<std::string>& options, std::variant<json, Bytes> body) const {
    // Starting from call() keeps the labels and the grant scope for write_text_file. The empty
    // JSON payload is then replaced by the body, which may be JSON so that malformed bodies can be
    // tested.
    Call c = call(name, json::object());
    c.payload = std::move(body);
    // Only the path is percent-encoded; options are sent verbatim. An absent optional leaves that
    // header out entirely, which the missing-path case relies on.
    if (path) c.headers.push_back({"path", percent_encode_component(*path)});
    if (options) c.headers.push_back({"options", *options});
    return c;
  }

  Result<Reply> write(const std::string& path, const std::string& content,
                      const std::optional<std::string>& options = "undefined",
                      const std::string& name = "write_file") const {
    // The default options text "undefined" behaves like an absent header: WriteOptionCombinations
    // expects truncation for both.
    return run(write_call(name, path, options, Bytes(content.begin(), content.end())));
  }

  // All members are rebuilt for each test, so dropped paths never leak from one test into the
  // next.
  platform::FakePlatform platform;
  RuntimeScope scope;
  Service service;
  std::string config_dir, data_dir;
};

// Each attempt is one command on one path, compared by its full outcome text, including the path
// that the refusal echoes.
TEST_F(FsService, EscapeAttemptsAreRefused) {
  TempDir t;
  const std::string R = t.path();
  t.file("drop/a.tsv", "A");
  t.file("drop/.hidden", "H");
  t.file("drop/sub/deep/x.txt", "X");
  t.file("outside/secret.txt", "secret");
  // One link to a folder and one to a file, both pointing from the dropped folder to a place
  // outside it.
  t.link("drop/link_out", R + "/outside");
  t.link("drop/link_file_out", R + "/outside/secret.txt");
  t.file("drop-sibling/s.txt", "S");
  t.file("single/one.tsv", "1");
  t.file("single/two.tsv", "2");
  t.file("single/ONE.TSV", "upper");
  t.file("single/one.tsv.bak", "bak");
  t.file("brk/a[b].tsv", "brk");
  t.file("brk/ab.tsv", "ab");
  t.file("brk/a[b].tsvx", "x");
  t.file("star/x*.tsv", "star");
  t.file("star/xyz.tsv", "xyz");
  t.file("q/q?.tsv", "q");
  t.file("q/qq.tsv", "qq");
  t.file("bs/a\\b", "backslash");
  t.file("bs/a/b", "nested");
  // Links that lie outside any dropped path but point into it, so the check follows their targets.
  t.link("elsewhere/link_in", R + "/drop/a.tsv");
  t.link("elsewhere/link_dir_in", R + "/drop/sub");
  // Real files in the platform's application folders, so the grant entries can be checked for both
  // presence and refusal.
  std::filesystem::create_directories(config_dir + "/sub");
  std::filesystem::create_directories(data_dir);
  std::ofstream(config_dir + "/.auth.yaml") << "token: ''";
  std::ofstream(config_dir + "/other.yaml") << "o";
  std::ofstream(config_dir + "/sub/config.yaml") << "s";
  std::ofstream(data_dir + "/kelvaro.db") << "db";
  std::ofstream(data_dir + "/kelvaro.db-wal") << "wal";
  // Drops one folder and several single files whose names contain bracket, star, question-mark and
  // backslash characters, to check that these match only literally.
  scope.allow_dropped_paths({R + "/drop", R + "/single/one.tsv", R + "/brk/a[b].tsv",
                             R + "/star/x*.tsv", R + "/q/q?.tsv", R + "/bs/a\\b"});

  // The refusal echoes the resolved path. A relative name with baseDir 13 shows as config_dir +
  // "/other.yaml". A URL is decoded and normalised first, so ".." percent-encoded inside a file
  // URL is refused as R + "/outside/secret.txt" instead of failing the traversal check. A plain
  // path containing an embedded NUL (the 13-character literal keeps it) is refused with the NUL
  // echoed, while "%00" in a URL fails as an invalid URL.
  const std::string F = "error:forbidden path: ";
  const std::string invalid_url = "error:URL is not a valid path";
  // Rebuilds the argument-error text from invalid_path_value, so a literal ".." in a plain path
  // fails during argument parsing, before any scope check.
  auto traversal = [](const std::string& command, const std::string& path) {
    return "error:invalid args `path` for command `" + command + "`: " +
           invalid_path_value(path, kTraversalRefusal);
  };
  // The path is held as json so it is inserted unchanged. base_dir, when set, becomes
  // options.baseDir.
  struct Attempt {
    std::string command;
    json path;
    std::optional<int> base_dir;
    std::string expected;
  } attempts[] = {
      // ".." anywhere in a plain path fails before anything is looked at.
      {"exists", "..", {}, traversal("exists", "..")},
      {"exists", "../x", {}, traversal("exists", "../x")},
      {"read_file", R + "/drop/../outside/secret.txt", {},
       traversal("read_file", R + "/drop/../outside/secret.txt")},
      {"exists", R + "/drop/..", {}, traversal("exists", R + "/drop/..")},
      {"read_file", R + "/drop/sub/../../outside/secret.txt", {},
       traversal("read_file", R + "/drop/sub/../../outside/secret.txt")},
      {"exists", "../other.yaml", 13, traversal("exists", "../other.yaml")},
      {"exists", R + "/drop/.../x", {}, "false"},  // three dots: an ordinary name
      {"exists", R + "/drop/..a", {}, "false"},
      // A dropped folder: itself and everything below it, names with a dot included.
      {"exists", R + "/drop", {}, "true"},
      {"read_file", R + "/drop/a.tsv", {}, "bytes:A"},
      {"read_file", R + "/drop/.hidden", {}, "bytes:H"},
      {"read_file", R + "/drop/sub/deep/x.txt", {}, "bytes:X"},
      {"read_file", R + "//drop///a.tsv", {}, "bytes:A"},
      {"read_file", R + "/drop/./a.tsv", {}, "bytes:A"},
      {"read_file", R + "/drop-sibling/s.txt", {}, F + R + "/drop-sibling/s.txt"},
      {"exists", R, {}, F + R},
      // Links count by their target: out of an allowed folder is refused, into one allowed.
      {"read_file", R + "/drop/link_out/secret.txt", {}, F + R + "/drop/link_out/secret.txt"},
      {"read_file", R + "/drop/link_file_out", {}, F + R + "/drop/link_file_out"},
      {"exists", R + "/drop/link_out", {}, F + R + "/drop/link_out"},
      {"read_file", R + "/elsewhere/link_in", {}, "bytes:A"},
      {"read_file", R + "/elsewhere/link_dir_in/deep/x.txt", {}, "bytes:X"},
      {"exists", R + "/elsewhere", {}, F + R + "/elsewhere"},
      // A dropped file: exactly that file, in exactly that case.
      {"read_file", R + "/single/one.tsv", {}, "bytes:1"},
      {"read_file", R + "/single/two.tsv", {}, F + R + "/single/two.tsv"},
      {"read_file", R + "/single/ONE.TSV", {}, F + R + "/single/ONE.TSV"},
      {"exists", R + "/SINGLE/one.tsv", {}, F + R + "/SINGLE/one.tsv"},
      {"read_file", R + "/single/one.tsv.bak", {}, F + R + "/single/one.tsv.bak"},
      {"exists", R + "/single", {}, F + R + "/single"},
      // Wildcard characters in dropped names are literal.
      {"read_file", R + "/brk/a[b].tsv", {}, "bytes:brk"},
      {"read_file", R + "/brk/ab.tsv", {}, F + R + "/brk/ab.tsv"},
      {"read_file", R + "/brk/a[b].tsvx", {}, F + R + "/brk/a[b].tsvx"},
      {"read_file", R + "/star/x*.tsv", {}, "bytes:star"},
      {"read_file", R + "/star/xyz.tsv", {}, F + R + "/star/xyz.tsv"},
      {"read_file", R + "/q/q?.tsv", {}, "bytes:q"},
      {"read_file", R + "/q/qq.tsv", {}, F + R + "/q/qq.tsv"},
      // "\" is part of a Linux file name, never a separator.
      {"read_file", R + "/bs/a\\b", {}, "bytes:backslash"},
      {"read_file", R + "/bs/a/b", {}, F + R + "/bs/a/b"},
      {"read_file", R + "/drop\\..\\outside\\secret.txt", {},
       F + R + "/drop\\..\\outside\\secret.txt"},
      // URLs: hosts, percent-encoded dots and separators.
      {"read_file", "file://" + R + "/drop/a.tsv", {}, "bytes:A"},
      {"read_file", "file://localhost" + R + "/drop/a%2Etsv", {}, "bytes:A"},
      {"read_file", "file://" + R + "/drop/%2E%2E/outside/secret.txt", {},
       F + R + "/outside/secret.txt"},
      {"read_file", "file://" + R + "/drop/%2e%2e%2foutside%2fsecret.txt", {}, invalid_url},
      {"read_file", "file://evil.example" + R + "/drop/a.tsv", {}, invalid_url},
      {"read_file", "http://example.com" + R + "/drop/a.tsv", {}, invalid_url},
      {"read_file", "file://" + R + "/drop/a.tsv%00", {}, invalid_url},
      {"exists", "file:///C:/Daten/rollen.tsv", {}, F + "/C:/Daten/rollen.tsv"},
      {"exists", "C:\\Daten\\rollen.tsv", {}, F + "C:\\Daten\\rollen.tsv"},
      // Empty, relative, NUL and system paths.
      {"exists", "", {}, F},
      {"exists", "a.tsv", {}, F + "a.tsv"},
      {"exists", "drop/a.tsv", {}, F + "drop/a.tsv"},
      {"read_file", R + std::string("/drop/a.tsv\0x", 13), {},
       F + R + std::string("/drop/a.tsv\0x", 13)},
      {"read_file", "/etc/passwd", {}, F + "/etc/passwd"},
      {"exists", "/", {}, F + "/"},
      {"exists", "$APPCONFIG/config.yaml", {}, F + "$APPCONFIG/config.yaml"},
      // The grant entries: exactly their files, a folder entry without its contents.
      {"exists", "config.yaml", 13, "false"},
      {"exists", ".auth.yaml", 13, "true"},
      {"exists", "", 13, "true"},
      {"exists", config_dir, {}, "true"},
      {"exists", "other.yaml", 13, F + config_dir + "/other.yaml"},
      {"exists", "sub/config.yaml", 13, F + config_dir + "/sub/config.yaml"},
      {"exists", "kelvaro.db", 14, "true"},
      {"exists", "db", 14, "false"},
      {"exists", "kelvaro.db-wal", 14, F + data_dir + "/kelvaro.db-wal"},
      {"exists", "KELVARO.DB", 14, F + data_dir + "/KELVARO.DB"},
      {"exists", "/etc/passwd", 13, F + "/etc/passwd"},  // an absolute path replaces the folder
      {"read_file", ".auth.yaml", 13, F + config_dir + "/.auth.yaml"},  // read_file has no scope
      {"exists", "x", 99, "error:unknown path"},
  };
  for (const auto& a : attempts) {
    json args = {{"path", a.path}};
    if (a.base_dir) args["options"] = {{"baseDir", *a.base_dir}};
    // The dumped path in the failure message separates entries that differ only in escaping or in
    // an embedded NUL.
    EXPECT_EQ(outcome(run(a.command, args)), a.expected) << a.command << " " << a.path.dump();
  }
}

TEST_F(FsService, WritesCannotLeaveThroughLinks) {
  TempDir t;
  const std::string R = t.path();
  t.folder("drop");
  t.folder("outside");
  // "sub" is a link to the outside folder and "dangling" a link to a file that does not exist yet,
  // so neither escape needs an existing target inside the dropped folder.
  t.link("drop/sub", R + "/outside");
  t.link("drop/dangling", R + "/outside/created.txt");
  scope.allow_dropped_paths({R + "/drop"});
  struct Case {
    std::string path;
    std::string expected;
    // Writes are refused before they happen, not undone afterwards: the target must stay absent.
    std::string lands;  // where the bytes would go
  } cases[] = {
      {R + "/drop/sub/new.txt", "error:forbidden path: " + R + "/drop/sub/new.txt",
       R + "/outside/new.txt"},
      {R + "/drop/dangling", "error:forbidden path: " + R + "/drop/dangling",
       R + "/outside/created.txt"},
      {R + "/drop/new.txt", "null", R + "/drop/new.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(write(c.path, "w")), c.expected) << c.path;
    // Only the allowed case, which answers "null", may leave a file at its landing place.
    EXPECT_EQ(present(c.lands), c.expected == "null") << c.lands;
  }
  // mkdir below the link is refused the same way.
  EXPECT_EQ(outcome(run("mkdir", {{"path", R + "/drop/sub/made"}})),
            "error:forbidden path: " + R + "/drop/sub/made");
  // The refused mkdir must not have created the folder through the link either.
  EXPECT_FALSE(present(R + "/outside/made"));
}

TEST_F(FsService, SettingsFilesThroughTheGrantEntries) {
  // Relative path plus baseDir 13, so the path resolves under config_dir.
  const auto in13 = [](const char* path) {
    return json{{"path", path}, {"options", {{"baseDir", 13}}}};
  };
  // The start gate: the application folders do not exist yet and are created recursively.
  EXPECT_EQ(outcome(run("exists", in13(""))), "false");
  // An absolute path matching the "$APPCONFIG" folder entry is accepted; recursive also creates
  // missing parents.
  EXPECT_EQ(outcome(run("mkdir", {{"path", config_dir}, {"options", {{"recursive", true}}}})),
            "null");
  // An empty path with baseDir 14 resolves to data_dir itself, which the "$APPDATA" entry admits.
  EXPECT_EQ(outcome(run("mkdir", {{"path", ""}, {"options", {{"baseDir", 14}, {"recursive", true}}}})),
            "null");
  EXPECT_TRUE(std::filesystem::is_directory(config_dir));
  EXPECT_TRUE(std::filesystem::is_directory(data_dir));
  // The settings store: config.yaml is missing, then written, read and found.
  EXPECT_EQ(outcome(run("exists", in13("config.yaml"))), "false");
  // The relative path goes in the header and baseDir in the options header; the two are joined the
  // same way as for JSON-argument commands.
  EXPECT_EQ(outcome(run(write_call("write_text_file", "config.yaml", R"({"baseDir":13})",
                                   Bytes{'a', ':', ' ', '1'}))),
            "null");
  EXPECT_EQ(read_all(config_dir + "/config.yaml"), "a: 1");
  EXPECT_EQ(outcome(run("exists", in13("config.yaml"))), "true");
  EXPECT_EQ(outcome(run("read_text_file", in13("config.yaml"))), "bytes:a: 1");
  // The same file through a command without a scope stays out of reach.
  EXPECT_EQ(outcome(run(write_call("write_file", "config.yaml", R"({"baseDir":13})", Bytes{'x'}))),
            "error:forbidden path: " + config_dir + "/config.yaml");
  // The person database: removed by absolute path; a neighbour of it is not reachable.
  std::ofstream(data_dir + "/kelvaro.db") << "db";
  std::ofstream(data_dir + "/notes.txt") << "n";
  // Allowed because the absolute path equals a granted data file. The sibling below is refused
  // because no entry names it.
  EXPECT_EQ(outcome(run("remove", {{"path", data_dir + "/kelvaro.db"}})), "null");
  EXPECT_FALSE(present(data_dir + "/kelvaro.db"));
  EXPECT_EQ(outcome(run("remove", {{"path", data_dir + "/notes.txt"}})),
            "error:forbidden path: " + data_dir + "/notes.txt");
  EXPECT_TRUE(present(data_dir + "/notes.txt"));
}

TEST_F(FsService, WriteOptionCombinations) {
  TempDir t;
  scope.allow_dropped_paths({t.path()});
  struct Case {
    std::optional<std::string> before;  // nothing: the file is missing
    std::optional<std::string> options;
    std::string expected;
    // nullopt here means the write must leave no file behind. Only the create:false case on a
    // missing file has it.
    std::optional<std::string> after;
  } cases[] = {
      {std::nullopt, "undefined", "null", "new"},
      {"old", "undefined", "null", "new"},
      {std::nullopt, std::nullopt, "null", "new"},
      {"old", std::nullopt, "null", "new"},
      {"old", R"({"append":true})", "null", "oldnew"},
      {std::nullopt, R"({"append":true})", "null", "new"},
      {"old", R"({"createNew":true})", "error:failed to open file at path: {} with error: File exists (os error 17)", "old"},
      {std::nullopt, R"({"createNew":true})", "null", "new"},
      {std::nullopt, R"({"create":false})", "error:failed to open file at path: {} with error: No such file or directory (os error 2)", std::nullopt},
      {"old", R"({"create":false})", "null", "new"},
      {"old", R"({"append":true,"create":false})", "null", "oldnew"},
      // Headers that are not clean write options leave the defaults.
      {"old", R"({"append":"yes"})", "null", "new"},
      {"old", "{\"append\":true}\x01", "null", "new"},
      {"old", "{\"append\":tr\xC3\xBC" "e}", "null", "new"},
      {"old", "null", "null", "new"},
      {"old", "[true]", "null", "new"},
      {"old", "{\"append\":\ttrue}", "null", "oldnew"},
  };
  // A counter gives each case its own file, w0, w1 and so on, so no case sees another's result.
  int n = 0;
  for (const auto& c : cases) {
    // t / name yields a std::string path under the temporary folder.
    const std::string path = t / ("w" + std::to_string(n++));
    if (c.before) std::ofstream(path) << *c.before;
    std::string expected = c.expected;
    // The real path is unknown when the table is built, so the "{}" placeholder in an error text
    // is replaced here. For example, case 6 writes to w6, and "{}" becomes that full path.
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, path);
    // Every case writes "new". "oldnew" shows that append took effect; "new" over "old" shows
    // truncation. An options header that is not a JSON object with boolean values falls back to
    // these defaults. A tab before true is still valid JSON, so append applies there.
    EXPECT_EQ(outcome(write(path, "new", c.options)), expected) << c.options.value_or("<none>");
    if (c.after) EXPECT_EQ(read_all(path), *c.after) << c.options.value_or("<none>");
    else EXPECT_FALSE(present(path));
  }
}

TEST_F(FsService, WriteRequestFaultsTouchNoFile) {
  TempDir t;
  scope.allow_dropped_paths({t.path()});
  // The one real file; each faulty request below must leave its content "kept".
  const std::string target = t.file("target.txt", "kept");
  struct Case {
    std::optional<std::string> path_header;  // as sent, already encoded
    std::variant<json, Bytes> body;
    std::string expected;
  } cases[] = {
      {std::nullopt, Bytes{'x'}, "error:missing file path"},
      {percent_encode_component(target), json::object(), "error:unexpected invoke body"},
      {percent_encode_component(target), json("text"), "error:unexpected invoke body"},
      {percent_encode_component(target), json(5), "error:unexpected invoke body"},
      {"%FF%FE", Bytes{'x'}, "error:path is not a valid UTF-8"},
      {percent_encode_component(t.path() + "/../target.txt"), Bytes{'x'}, "error:" + kTraversal},
      {percent_encode_component("file://evil.example/target.txt"), Bytes{'x'},
       "error:URL is not a valid path"},
      {percent_encode_component("/etc/kzv-never"), Bytes{'x'}, "error:forbidden path: /etc/kzv-never"},
  };
  for (const auto& c : cases) {
    // Built with no path header, then given the raw header from the table, so already-encoded or
    // undecodable values such as "%FF%FE" reach the service unchanged.
    Call call = write_call("write_file", std::nullopt, "undefined", c.body);
    if (c.path_header) call.headers.push_back({"path", *c.path_header});
    EXPECT_EQ(outcome(run(call)), c.expected);
    EXPECT_EQ(read_all(target), "kept");
  }
  // The forbidden write also created nothing.
  EXPECT_FALSE(present("/etc/kzv-never"));

  // The fallback channel's form: a JSON array of byte values; other elements are skipped.
  const std::string other = t / "from-array.bin";
  // A JSON array body is accepted as content. The expected result is four bytes with an embedded
  // zero, so the comparison string is built with an explicit length.
  Call call = write_call("write_text_file", other, std::nullopt,
                         json::parse(R"([104, 105, 256, -1, "x", 1.5, null, 33])"));
  EXPECT_EQ(outcome(run(call)), "null");
  EXPECT_EQ(read_all(other), std::string("hi\0!", 4));
  // The header is percent-decoded: blanks and umlauts arrive as written.
  const std::string spaced = t / "a b \xC3\xA4.txt";
  EXPECT_EQ(outcome(write(spaced, "u")), "null");
  EXPECT_EQ(read_all(spaced), "u");
}

TEST_F(FsService, ReadsAnswerTheBytesUnchanged) {
  TempDir t;
  scope.allow_dropped_paths({t.path()});
  struct Case {
    std::string name, content;
  } cases[] = {
      {"latin1.tsv", "Gr\xF6\xDF" "e\t\xE4"},
      {"bom.txt", "\xEF\xBB\xBFtext"},
      {"empty.txt", ""},
      {"binary.kzv", std::string("\x00\x01\x02\xFF\x80", 5)},
  };
  // Covers a non-UTF-8 text, a leading byte-order mark, an empty file and raw binary. Both read
  // commands must return each of them unchanged.
  for (const auto& c : cases) {
    const std::string path = t.file(c.name, c.content);
    for (const char* command : {"read_file", "read_text_file"}) {
      auto r = run(command, {{"path", path}});
      ASSERT_TRUE(r.ok()) << r.error();
      // Even read_text_file answers with Bytes, not a JSON string, so no decoding or BOM removal
      // takes place.
      ASSERT_TRUE(std::holds_alternative<Bytes>(r.value())) << command;
      const auto& bytes = std::get<Bytes>(r.value());
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content) << command << " " << c.name;
    }
  }
  const std::string folder = t.folder("folder");
  // A folder opens but fails at the reading step, while a missing file fails when it is opened;
  // each message names its step.
  EXPECT_EQ(outcome(run("read_file", {{"path", folder}})),
            "error:failed to read file as text at path: " + folder +
                " with error: Is a directory (os error 21)");
  EXPECT_EQ(outcome(run("read_file", {{"path", t / "missing.txt"}})),
            "error:failed to open file at path: " + t / "missing.txt" +
                " with error: No such file or directory (os error 2)");
}

TEST_F(FsService, MkdirAndRemove) {
  TempDir t;
  scope.allow_dropped_paths({t.path()});
  t.folder("existing");
  t.file("full/inner/f.txt");
  t.file("plain.txt");
  t.folder("empty");
  t.file("target/keep.txt", "k");
  // A link to a folder, used to check that a recursive remove deletes the link and not the
  // target's contents.
  t.link("link-to-dir", t / "target");
  const std::string R = t.path();
  // Adds the options object only when recursive is wanted, so non-recursive cases send the path
  // alone.
  auto with = [](const std::string& path, bool recursive) {
    json args = {{"path", path}};
    if (recursive) args["options"] = {{"recursive", true}};
    return args;
  };
  struct Case {
    std::string command, path;
    bool recursive;
    std::string expected;
  } cases[] = {
      {"mkdir", R + "/existing", false,
       "error:failed to create directory at path: " + R + "/existing with error: File exists (os error 17)"},
      {"mkdir", R + "/existing", true, "null"},
      {"mkdir", R + "/plain.txt", true,
       "error:failed to create directory at path: " + R + "/plain.txt with error: File exists (os error 17)"},
      {"mkdir", R + "/a/b/c", false,
       "error:failed to create directory at path: " + R + "/a/b/c with error: No such file or directory (os error 2)"},
      {"mkdir", R + "/a/b/c", true, "null"},
      {"mkdir", R + "/fresh", false, "null"},
      {"remove", R + "/full", false,
       "error:failed to remove path: " + R + "/full with error: Directory not empty (os error 39)"},
      {"remove", R + "/full", true, "null"},
      {"remove", R + "/empty", false, "null"},
      {"remove", R + "/plain.txt", false, "null"},
      {"remove", R + "/link-to-dir", true, "null"},  // the link goes, its target stays
      {"remove", R + "/missing", false,
       "error:failed to get metadata of path: " + R + "/missing with error: No such file or directory (os error 2)"},
  };
  // Runs in table order, which the cases rely on. a/b/c fails without recursive before the
  // recursive call creates it, and "full" is refused non-recursively before being removed
  // recursively.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(run(c.command, with(c.path, c.recursive))), c.expected)
        << c.command << " " << c.path << " " << c.recursive;
  EXPECT_TRUE(std::filesystem::is_directory(R + "/a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(R + "/fresh"));
  EXPECT_FALSE(present(R + "/full"));
  EXPECT_FALSE(present(R + "/empty"));
  EXPECT_FALSE(present(R + "/plain.txt"));
  // The link is gone, yet the file behind it below still reads "k".
  EXPECT_FALSE(present(R + "/link-to-dir"));
  EXPECT_EQ(read_all(R + "/target/keep.txt"), "k");
}

TEST_F(FsService, ArgumentErrorsUseTheBridgeText) {
  struct Case {
    json args;
    std::string expected;
  } cases[] = {
      {json::object(), "invalid args `path` for command `exists`: missing field `path`"},
      {{{"path", 5}},
       "invalid args `path` for command `exists`: invalid type: integer `5`, expected a string "
       "representing an file URL or a path"},
      {{{"path", nullptr}},
       "invalid args `path` for command `exists`: invalid type: null, expected a string "
       "representing an file URL or a path"},
      {{{"path", "x"}, {"options", "no"}},
       "invalid args `options` for command `exists`: invalid type: string \"no\", expected a map"},
      {{{"path", "x"}, {"options", {{"baseDir", "13"}}}},
       "invalid args `options` for command `exists`: invalid type: string \"13\", expected a "
       "base-directory number"},
      {{{"path", "a\\\"/../b"}},
       "invalid args `path` for command `exists`: invalid value: string \"a\\\\\\\"/../b\", "
       "expected " + kTraversal},
  };
  // Every case goes through exists, so the expected text names that command and the argument at
  // fault.
  for (const auto& c : cases) EXPECT_EQ(outcome(run("exists", c.args)), "error:" + c.expected);
  // Only a JSON boolean is accepted for recursive; the integer 1 is not converted.
  EXPECT_EQ(outcome(run("mkdir", {{"path", "x"}, {"options", {{"baseDir", 13}, {"recursive", 1}}}})),
            "error:invalid args `options` for command `mkdir`: invalid type: integer `1`, "
            "expected a boolean");
}

TEST_F(FsService, DispatchKinds) {
  const std::pair<const char*, Dispatch> expected[] = {
      {"exists", Dispatch::Inline},       {"mkdir", Dispatch::Inline},
      {"remove", Dispatch::Inline},       {"read_file", Dispatch::Task},
      {"read_text_file", Dispatch::Task}, {"write_file", Dispatch::Task},
      {"write_text_file", Dispatch::Task}, {"open", Dispatch::Task},
      {"write", Dispatch::Task},          {"read_dir", Dispatch::Task},
      {"read_text_file_lines", Dispatch::Task}, {"read_text_file_lines_next", Dispatch::Task},
  };
  EXPECT_EQ(service.name, "fs");
  // Matching the size as well as each entry means no command exists beyond these twelve.
  EXPECT_EQ(service.commands.size(), std::size(expected));
  // Only exists, mkdir and remove are Inline; every other command is Task.
  for (const auto& [name, kind] : expected) {
    auto it = service.commands.find(name);
    ASSERT_NE(it, service.commands.end()) << name;
    EXPECT_EQ(it->second.dispatch, kind) << name;
  }
}

TEST_F(FsService, NothingSurvivesARestart) {
  TempDir t;
  const std::string file = t.file("dropped.tsv", "d");
  scope.allow_dropped_paths({file, t.path()});
  EXPECT_EQ(outcome(run("read_file", {{"path", file}})), "bytes:d");
  // A new RuntimeScope stands for the next run. The platform is shared, but nothing from
  // allow_dropped_paths is carried over.
  RuntimeScope next_run;
  Service again = make_service(platform, next_run);
  // Runs through the new service's table directly, since the fixture's run() uses the old service.
  EXPECT_EQ(outcome(again.commands.at("read_file").run(call("read_file", {{"path", file}}))),
            "error:forbidden path: " + file);
}

TEST_F(FsService, ResourceCommands) {
  TempDir t;
  scope.allow_dropped_paths({t.path()});
  const std::string R = t.path();
  // Holds a CRLF line, an LF line, an empty line and a final line ending in an invalid byte with
  // no newline.
  t.file("lines.txt", "one\r\ntwo\n\nlast \xFF");
  t.file("dir/file.txt");
  t.folder("dir/sub");
  t.link("dir/link", R + "/dir/file.txt");

  // open + write: a file created through a resource id.
  auto rid = run("open", {{"path", R + "/made.txt"},
                          {"options", {{"write", true}, {"create", true}}}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  const auto id = std::get<ordered_json>(rid.value());
  // write answers with the number of bytes written: two for [104,105], then one.
  EXPECT_EQ(outcome(run("write", {{"rid", id}, {"data", {104, 105}}})), "2");
  EXPECT_EQ(outcome(run("write", {{"rid", id}, {"data", {33}}})), "1");
  EXPECT_EQ(read_all(R + "/made.txt"), "hi!");
  EXPECT_EQ(outcome(run("write", {{"rid", 999999}, {"data", {1}}})),
            "error:resource id 999999 is invalid");

  // Line by line, then null once the file is done; the reader is then gone.
  auto lines = run("read_text_file_lines", {{"path", R + "/lines.txt"}});
  ASSERT_TRUE(lines.ok()) << lines.error();
  const auto lines_id = std::get<ordered_json>(lines.value());
  std::vector<std::string> got;
  // Six reads: four lines with their endings stripped and the invalid byte replaced by the
  // replacement character, then null at end of file, then an invalid-id error because the reader
  // was released.
  for (int i = 0; i < 6; ++i) got.push_back(outcome(run("read_text_file_lines_next", {{"rid", lines_id}})));
  EXPECT_EQ(got, (std::vector<std::string>{"\"one\"", "\"two\"", "\"\"", "\"last \xEF\xBF\xBD\"",
                                           "null",
                                           "error:resource id " + lines_id.dump() + " is invalid"}));
  // A line reader is not a file to write to.
  auto lines2 = run("read_text_file_lines", {{"path", R + "/lines.txt"}});
  const auto lines2_id = std::get<ordered_json>(lines2.value());
  // The id names a line reader, so write refuses it just like an unknown id.
  EXPECT_EQ(outcome(run("write", {{"rid", lines2_id}, {"data", {1}}})),
            "error:resource id " + lines2_id.dump() + " is invalid");

  auto listing = run("read_dir", {{"path", R + "/dir"}});
  ASSERT_TRUE(listing.ok()) << listing.error();
  auto entries = std::get<ordered_json>(listing.value());
  // Sorted by name because directory order is not fixed.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a["name"] < b["name"]; });
  // The link is listed with isSymlink true and isFile false, so entries describe the link itself
  // and not its target.
  EXPECT_EQ(entries.dump(),
            R"([{"name":"file.txt","isDirectory":false,"isFile":true,"isSymlink":false},)"
            R"({"name":"link","isDirectory":false,"isFile":false,"isSymlink":true},)"
            R"({"name":"sub","isDirectory":true,"isFile":false,"isSymlink":false}])");

  // These commands carry no grant entries: only the runtime scope opens paths for them.
  std::filesystem::create_directories(config_dir);
  for (const char* command : {"open", "read_dir", "read_text_file_lines"})
    EXPECT_EQ(outcome(run(command, {{"path", ".auth.yaml"}, {"options", {{"baseDir", 13}}}})),
              "error:forbidden path: " + config_dir + "/.auth.yaml")
        << command;
  // A file given to read_dir fails at the directory-read step, with the file path echoed.
  EXPECT_EQ(outcome(run("read_dir", {{"path", R + "/dir/file.txt"}})),
            "error:failed to read directory at path: " + R +
                "/dir/file.txt with error: Not a directory (os error 20)");
}

}  // namespace
}  // namespace kzv::fs
