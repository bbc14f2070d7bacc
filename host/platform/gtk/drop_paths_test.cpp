#include "host/platform/gtk/drop_paths.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace kzv::platform::gtk {
namespace {

using Paths = std::vector<std::string>;

TEST(DroppedPaths, ReadsUriListsAndPlainPaths) {
  const std::string here = std::string("file://") + g_get_host_name() + "/srv/a.tsv";
  struct Case {
    std::string text;
    Paths expected;
  };
  const Case cases[] = {
      // a text/uri-list as file managers send it: CRLF, percent-encoded
      {"file:///home/ed/Liste%20eins.tsv\r\nfile:///home/ed/b.kzv\r\n",
       {"/home/ed/Liste eins.tsv", "/home/ed/b.kzv"}},
      {"file:///tmp/%C3%BCber.tsv", {"/tmp/über.tsv"}},
      // comments, blank lines and other schemes are not paths
      {"# comment\r\n\r\nhttps://example.org/x\r\nfile:///a\r\n", {"/a"}},
      // sources that send plain absolute paths instead
      {"/home/ed/a.tsv\n/home/ed/b.tsv\n", {"/home/ed/a.tsv", "/home/ed/b.tsv"}},
      {"relative/path.tsv\n", {}},
      // a file URI of this machine or localhost is local; another machine's is not
      {"file://localhost/x/y", {"/x/y"}},
      {here, {"/srv/a.tsv"}},
      {"file://elsewhere.invalid/x/y", {}},
      {"FILE:///upper", {"/upper"}},
      // an ill-formed escape is no path
      {"file:///bad%zz", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(dropped_paths(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kzv::platform::gtk
