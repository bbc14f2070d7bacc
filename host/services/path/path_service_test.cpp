/*
 * Tests the path service against a fake platform whose runtime folder, number 22, names nothing.
 * Table-driven cases cover each command's results and the exact error texts for bad numbers, wrong
 * types, missing fields and paths without a basename, parent or extension. Replies are read with
 * value() and compared with the expected JSON. A last test checks that every command is Inline and
 * that the page script carries the separator and the delimiter.
 */
#include "host/services/path/path_service.h"

#include <gtest/gtest.h>

#include "host/testing/service_env.h"
#include "host/services/path/path_arith.h"

namespace kzv {
namespace {

using testing::run;
using testing::value;

// Linux without $XDG_RUNTIME_DIR: the runtime folder (22) names nothing.
class NoRuntimeFolder : public platform::FakePlatform {
 public:
  // Only number 22 is removed; every other number comes from FakePlatform unchanged.
  std::optional<std::string> base_folder(int number) const override {
    if (number == 22) return std::nullopt;
    return FakePlatform::base_folder(number);
  }
};

class PathServiceTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so platform must come before t, and t before
  // service, which uses t.env.
  NoRuntimeFolder platform;
  testing::TestEnv t{platform};
  Service service = make_path_service(t.env);
  Result<Reply> call(const std::string& name, json args) {
    return run(platform, service, name, std::move(args));
  }
};

TEST_F(PathServiceTest, ResolveDirectory) {
  // The expected folders are read from the platform itself, so the cases follow whatever folders
  // the fake reports.
  const std::string config = *platform.base_folder(13);
  const std::string data = *platform.base_folder(14);
  EXPECT_NE(config, data);  // on Linux the two application folders differ
  struct Case {
    json args;
    std::optional<std::string> want;  // nothing: an error
    std::string error;
  };
  // 22 passes the range check but gets "unknown path" from the override; 0 and 24 are rejected
  // before the platform is asked; the string "13" fails type conversion.
  const Case cases[] = {
      {{{"directory", 13}}, config, ""},
      {{{"directory", 14}}, data, ""},
      {{{"directory", 14}, {"path", "kelvaro.db"}}, data + "/kelvaro.db", ""},
      {{{"directory", 13}, {"path", "/etc/passwd"}}, "/etc/passwd", ""},  // absolute replaces
      {{{"directory", 13}, {"path", nullptr}}, config, ""},
      {{{"directory", 22}}, std::nullopt, "unknown path"},
      {{{"directory", 0}}, std::nullopt,
       "invalid args `directory` for command `resolve_directory`: invalid value: integer `0`, "
       "expected a base directory number from 1 to 23"},
      {{{"directory", 24}}, std::nullopt,
       "invalid args `directory` for command `resolve_directory`: invalid value: integer `24`, "
       "expected a base directory number from 1 to 23"},
      {{{"directory", "13"}}, std::nullopt,
       "invalid args `directory` for command `resolve_directory`: invalid type: string \"13\", "
       "expected i64"},
      {json::object(), std::nullopt,
       "invalid args `directory` for command `resolve_directory`: missing field `directory`"},
  };
  for (const auto& c : cases) {
    auto r = call("resolve_directory", c.args);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.args.dump() << ": " << r.error();
      EXPECT_EQ(value(r), *c.want) << c.args.dump();
    } else {
      ASSERT_FALSE(r.ok()) << c.args.dump();
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(PathServiceTest, Join) {
  struct Case {
    std::vector<std::string> parts;
    std::string want;
  };
  // Traced: {"/a", "b", "..", "c.db"} joins to "/a/b/../c.db" and normalises to "/a/c.db"; {"/",
  // ".."} stays "/" because ".." at the root is dropped; {"..", "a"} keeps its leading "..".
  const Case cases[] = {
      {{"/a", "b", "..", "c.db"}, "/a/c.db"},
      {{"/a", "/b"}, "/b"},
      {{}, "."},
      {{"", ""}, "."},
      {{"/home/u/.local/share/app", "kelvaro.db"}, "/home/u/.local/share/app/kelvaro.db"},
      {{"/a/", "b/"}, "/a/b"},
      {{"a", ".."}, "."},
      {{"/", ".."}, "/"},
      {{"..", "a"}, "../a"},
      {{"a/./b", ".", "c"}, "a/b/c"},
      {{"a//b"}, "a/b"},
      {{"/a", "b", "/c", "d"}, "/c/d"},
  };
  for (const auto& c : cases) {
    auto r = call("join", {{"paths", c.parts}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(value(r), c.want) << json(c.parts).dump();
  }
  // One non-string element makes the whole `paths` argument fail.
  auto bad = call("join", {{"paths", {"a", 5}}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "invalid args `paths` for command `join`: invalid type: integer `5`, expected a string");
}

TEST_F(PathServiceTest, Basename) {
  struct Case {
    json args;
    std::optional<std::string> want;
  };
  // The ext is cut once; a trailing "/." is dropped before the name is taken, and a path ending in
  // ".." has no basename.
  const Case cases[] = {
      {{{"path", "/in/liste.tsv"}}, "liste.tsv"},
      {{{"path", "/in/liste.tsv"}, {"ext", ".tsv"}}, "liste"},
      {{{"path", "/in/liste.tsv"}, {"ext", ".kzv"}}, "liste.tsv"},
      {{{"path", "/in/liste.tsv.tsv"}, {"ext", ".tsv"}}, "liste.tsv"},  // cut once
      {{{"path", "/in/folder/"}}, "folder"},
      {{{"path", "/in/folder/."}}, "folder"},
      {{{"path", "name"}}, "name"},
      {{{"path", "/"}}, std::nullopt},
      {{{"path", ""}}, std::nullopt},
      {{{"path", "/in/.."}}, std::nullopt},
      {{{"path", "."}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = call("basename", c.args);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.args.dump() << ": " << r.error();
      EXPECT_EQ(value(r), *c.want) << c.args.dump();
    } else {
      ASSERT_FALSE(r.ok()) << c.args.dump();
      EXPECT_EQ(r.error(), "path does not have a basename");
    }
  }
}

TEST_F(PathServiceTest, DirnameExtnameNormalizeAbsolute) {
  struct Case {
    std::string command;
    std::string path;
    json want;  // a text, or null for an error
    std::string error = "";
  };
  // "archiv.tar.gz" gives only "gz", the text after the last dot; "/in" has the root as its
  // parent.
  const Case cases[] = {
      {"dirname", "/in/liste.tsv", "/in"},
      {"dirname", "/in", "/"},
      {"dirname", "liste.tsv", "."},
      {"dirname", "a/b/", "a"},
      {"dirname", "/", nullptr, "path does not have a parent"},
      {"dirname", "", nullptr, "path does not have a parent"},
      {"extname", "/in/liste.tsv", "tsv"},
      {"extname", "/in/archiv.tar.gz", "gz"},
      {"extname", "/in/.bashrc", nullptr, "path does not have an extension"},
      {"extname", "/in/README", nullptr, "path does not have an extension"},
      {"extname", "/in.d/README", nullptr, "path does not have an extension"},
      {"extname", "/", nullptr, "path does not have an extension"},
      {"normalize", "/a/./b/../c//d/", "/a/c/d"},
      {"normalize", "", "."},
      {"normalize", "../../x", "../../x"},
      {"is_absolute", "/a", true},
      {"is_absolute", "a/b", false},
      {"is_absolute", "", false},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, {{"path", c.path}});
    if (!c.want.is_null()) {
      ASSERT_TRUE(r.ok()) << c.command << " " << c.path << ": " << r.error();
      // Dumps are compared, so the boolean true from is_absolute cannot equal a string "true".
      EXPECT_EQ(value(r).dump(), c.want.dump()) << c.command << " " << c.path;
    } else {
      ASSERT_FALSE(r.ok()) << c.command << " " << c.path;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(PathServiceTest, ResolveIsAbsolute) {
  auto abs = call("resolve", {{"paths", {"/x", "y"}}});
  ASSERT_TRUE(abs.ok());
  EXPECT_EQ(value(abs), "/x/y");
  // "y" and ".." cancel, leaving "z" under the working folder.
  auto rel = call("resolve", {{"paths", {"y", "..", "z"}}});
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(value(rel), path::join({std::filesystem::current_path().string(), "z"}));
}

TEST_F(PathServiceTest, RunsInsideTheDispatchAndSetsTheSeparators) {
  for (const char* name : {"resolve_directory", "join", "basename", "dirname", "extname",
                           "is_absolute", "normalize", "resolve"}) {
    ASSERT_TRUE(service.commands.count(name)) << name;
    EXPECT_EQ(service.commands.at(name).dispatch, Dispatch::Inline) << name;
  }
  // The page script must state the same separator and delimiter as kSep and kDelimiter.
  EXPECT_NE(service.page_script.find("sep: '/'"), std::string::npos);
  EXPECT_NE(service.page_script.find("delimiter: ':'"), std::string::npos);
}

}  // namespace
}  // namespace kzv
