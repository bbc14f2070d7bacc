/*
 * Tests build_app_context against a one-file in-memory asset table, the default icon's pixels, and
 * parse_semver over a table of accepted and rejected versions. small_table packs a single
 * compressed "/index.html" through PackedTable::build. Each context test keeps that table alive
 * while reading the context, because the context only points at it. Each version case pairs an
 * input with its expected parts, and every rejected input must produce the exact error text that
 * quotes it.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include "config/assetpack/assetpack.h"
#include "config/icon.h"

namespace kzv::config {
namespace {

std::unique_ptr<assetpack::PackedTable> small_table() {
  // The raw bytes are "<p>", and stored receives their brotli stream before the one-key table is
  // built.
  assetpack::PackedFile f{"/index.html", {'<', 'p', '>'}, {}};
  f.stored = assetpack::brotli_compress(f.raw);
  auto t = assetpack::PackedTable::build({f});
  EXPECT_TRUE(t);
  return std::move(*t);
}

TEST(BuildAppContext, ConfigurationAndWindowRecord) {
  // The table must outlive ctx, since ctx.assets points into it.
  auto table = small_table();
  AppContext ctx = build_app_context(table->table());
  const Config& c = ctx.config;
  EXPECT_EQ(c.product_name, "VeltraneDB Kelvaro");
  EXPECT_EQ(c.main_binary_name, "kzv");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.identifier, KZV_IDENTIFIER);
  EXPECT_EQ(c.identifier.size(), 30u);
  EXPECT_EQ(c.dev_url, "http://localhost:1420/");
  EXPECT_EQ(c.frontend_dist, "../build");
  EXPECT_EQ(c.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  EXPECT_FALSE(c.security.csp.has_value());
  EXPECT_FALSE(c.security.dev_csp.has_value());
  EXPECT_FALSE(c.security.freeze_prototype);

  // ASSERT so that windows[0] is only read when exactly one record exists.
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowRecord& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "VeltraneDB Kelvaro");
  // 800 by 600 are the header defaults; build_app_context does not set the size.
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.x.has_value());
  EXPECT_FALSE(w.min_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  // These flags are never set by build_app_context, so they check that the header defaults
  // survive.
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.focus && w.visible && w.shadow && w.drag_drop_enabled);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top ||
               w.skip_taskbar || w.incognito || w.use_https_scheme || w.javascript_disabled);
  EXPECT_FALSE(w.data_directory.has_value());
  EXPECT_FALSE(w.additional_browser_args.has_value());
  EXPECT_FALSE(w.proxy_url.has_value());
}

TEST(BuildAppContext, PackageAssetsGrantsAndIcon) {
  auto table = small_table();
  AppContext ctx = build_app_context(table->table());
  EXPECT_EQ(ctx.package.name, "VeltraneDB Kelvaro");
  EXPECT_EQ(ctx.package.version.major, 1u);
  EXPECT_EQ(ctx.package.version.minor, 0u);
  EXPECT_EQ(ctx.package.version.patch, 0u);
  EXPECT_EQ(ctx.package.version.pre, "");
  EXPECT_EQ(ctx.package.version.build, "");
  EXPECT_EQ(ctx.package.authors, "you");
  // Pointer equality proves the context refers to the caller's table rather than a copy of it.
  EXPECT_EQ(ctx.assets, &table->table());
  EXPECT_TRUE(ctx.assets->get("/index.html").has_value());
  EXPECT_FALSE(ctx.grants.allowed.empty());
  // Every allowed grant must name only "main", the one window label the configuration defines.
  for (const auto& [name, entries] : ctx.grants.allowed)
    for (const GrantEntry& e : entries)
      EXPECT_EQ(e.window_patterns, std::vector<std::string>{"main"}) << name;

  EXPECT_EQ(ctx.default_icon.width, 32u);
  EXPECT_EQ(ctx.default_icon.height, 32u);
  // 32 × 32 pixels × 4 bytes of RGBA gives 4096.
  EXPECT_EQ(ctx.default_icon.size, 4096u);
  // Same address: the icon points at the stored pixels.
  EXPECT_EQ(ctx.default_icon.rgba, default_icon_rgba().data());
}

TEST(DefaultIcon, BlueRoundedSquareWithAWhiteMark) {
  const IconPixels& px = default_icon_rgba();
  // Row-major, 4 bytes per pixel: pixel (27, 16) starts at (16 × 32 + 27) × 4 = 2156.
  auto at = [&](int x, int y) { return &px[(y * 32 + x) * 4]; };
  // Byte 3 of each pixel is alpha, so these corner pixels must be fully transparent.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {1, 1}})
    EXPECT_EQ(at(x, y)[3], 0) << x << "," << y;  // rounded corners and the margin are clear
  const uint8_t* field = at(27, 16);                // right of the mark
  EXPECT_EQ(field[3], 255);
  // Byte 2 is blue and byte 0 is red; blue must exceed red by more than 100.
  EXPECT_GT(field[2], field[0] + 100);  // blue, clearly more blue than red
  const uint8_t* stem = at(10, 16);
  EXPECT_EQ(stem[3], 255);
  // A stem pixel must be opaque white, with red, green and blue all at 255.
  EXPECT_EQ(stem[0], 255);
  EXPECT_EQ(stem[1], 255);
  EXPECT_EQ(stem[2], 255);
  int white = 0;
  // Counts pixels whose red and green are both 255; blue and alpha are not checked here.
  for (size_t i = 0; i < px.size(); i += 4) white += px[i] == 255 && px[i + 1] == 255;
  EXPECT_GT(white, 60);  // a mark, not a dot
}

TEST(ParseSemver, StrictSemanticVersions) {
  struct Case {
    std::string_view text;
    bool ok;
    // Rejected cases leave the parts at zero, and the loop never reads them.
    uint64_t major = 0, minor = 0, patch = 0;
    std::string_view pre = "", build = "";
  };
  const Case cases[] = {
      {"1.0.0", true, 1, 0, 0},
      {"0.1.0", true, 0, 1, 0},
      {"10.20.30", true, 10, 20, 30},
      {"1.2.3-alpha.1", true, 1, 2, 3, "alpha.1"},
      {"1.2.3-0.3.7", true, 1, 2, 3, "0.3.7"},
      {"1.2.3+build.5", true, 1, 2, 3, "", "build.5"},
      {"1.2.3-rc-1+001", true, 1, 2, 3, "rc-1", "001"},  // build ids may have leading zeros
      {"18446744073709551615.0.0", true, 18446744073709551615ULL, 0, 0},
      {"", false},
      {"1", false},
      {"1.0", false},
      {"1.0.0.0", false},
      {"01.0.0", false},
      {"1.00.0", false},
      {"v1.0.0", false},
      {"1.0.0-", false},
      {"1.0.0+", false},
      {"1.0.0-01", false},  // numeric pre-release id with a leading zero
      {"1.0.0-a..b", false},
      {"1.0.0-a_b", false},
      {" 1.0.0", false},
      {"1.-1.0", false},
      {"18446744073709551616.0.0", false},
  };
  // Each case runs parse_semver and compares either the exact error text or all five parts.
  for (const Case& c : cases) {
    Result<SemVer> v = parse_semver(c.text);
    // ASSERT stops the whole test at the first case whose success differs, so later cases are not
    // reported.
    ASSERT_EQ(v.ok(), c.ok) << c.text;
    if (!c.ok) {
      // The error must quote the input exactly, including an empty or space-led one.
      EXPECT_EQ(v.error(), "invalid version: \"" + std::string(c.text) + "\"");
      continue;
    }
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
  }
}

}  // namespace
}  // namespace kzv::config
