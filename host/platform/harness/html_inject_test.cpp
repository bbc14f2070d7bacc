/*
 * Table-driven gtest cases for the HTML injection helpers. InsertionPoint checks that the document
 * text from the returned offset on equals the expected suffix. InjectScripts checks the order of
 * several injected scripts and that an empty list changes nothing. EscapeInline maps script text
 * to its exact escaped form. PrintTo and the name lambdas label each case by its name.
 */
#include "host/platform/harness/html_inject.h"

#include <gtest/gtest.h>

namespace kzv::harness {
namespace {

struct PointCase {
  const char* name;
  std::string html;
  std::string before;  // the text that must follow the insertion point
};
// CTest lists and gtest reports name the case rather than dump its bytes.
void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class InsertionPoint : public testing::TestWithParam<PointCase> {};

// Comparing the suffix instead of an offset keeps each case readable, since the expected value is
// the text that must follow the point.
TEST_P(InsertionPoint, LandsBeforeTheFirstScriptOrItsFallback) {
  const auto& c = GetParam();
  size_t at = script_insertion_point(c.html);
  EXPECT_EQ(c.html.substr(at), c.before) << c.html;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, InsertionPoint,
    testing::Values(
        PointCase{"script_in_head",
                  "<html><head><meta charset=\"utf-8\"><script src=a.js></script></head></html>",
                  "<script src=a.js></script></head></html>"},
        PointCase{"script_in_body_after_head",
                  "<head><link rel=modulepreload href=x.js></head><body><div><script>go()</script>",
                  "<script>go()</script>"},
        PointCase{"upper_case_tag", "<HEAD></HEAD><BODY><SCRIPT>x</SCRIPT>", "<SCRIPT>x</SCRIPT>"},
        PointCase{"commented_script_is_skipped",
                  "<head><!-- <script>old()</script> --></head><body><script>now()</script>",
                  "<script>now()</script>"},
        PointCase{"similar_tag_name_is_no_script",
                  "<head><scripts></scripts></head><body>", "</head><body>"},
        PointCase{"no_script_goes_before_head_end", "<head><title>t</title></head><body></body>",
                  "</head><body></body>"},
        PointCase{"no_head_goes_before_body", "<p>x</p><body class=a>y", "<body class=a>y"},
        PointCase{"bare_text_goes_at_the_end", "just text", ""},
        PointCase{"script_in_unclosed_comment_is_skipped", "<head></head><!-- <script>",
                  "</head><!-- <script>"}),
    [](const auto& info) { return info.param.name; });

// The page's script sits in the body, so the injected pair lands there, after the meta charset,
// and keeps its given order.
TEST(InjectScripts, KeepsOrderAndTheDocumentAroundThem) {
  std::string html = "<head><meta charset=utf-8></head><body><script>page()</script></body>";
  std::string out = inject_scripts(html, {"first()", "second()"});
  EXPECT_EQ(out,
            "<head><meta charset=utf-8></head><body><script>first()</script>"
            "<script>second()</script><script>page()</script></body>");
}

// With no scripts the tag string is empty, and the splice reproduces the input byte for byte.
TEST(InjectScripts, NoScriptsLeaveTheDocumentAsItWas) {
  std::string html = "<head></head><body><script>page()</script></body>";
  EXPECT_EQ(inject_scripts(html, {}), html);
}

struct EscapeCase {
  const char* name;
  std::string script;
  std::string escaped;
};
// CTest lists and gtest reports name the case rather than dump its bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeInline : public testing::TestWithParam<EscapeCase> {};

// Each expected string is the exact output, so plain "<" in code and "</p>" must pass through
// unchanged.
TEST_P(EscapeInline, CannotEndOrReopenTheElement) {
  const auto& c = GetParam();
  EXPECT_EQ(escape_inline_script(c.script), c.escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, EscapeInline,
    testing::Values(
        EscapeCase{"plain_code_unchanged", "if (a < b && c > d) f('</p>');",
                   "if (a < b && c > d) f('</p>');"},
        EscapeCase{"end_tag", "s = '</script>';", "s = '<\\/script>';"},
        EscapeCase{"end_tag_any_case", "s = '</SCRIPT >';", "s = '<\\/SCRIPT >';"},
        EscapeCase{"start_tag_keeps_its_case", "s = '<script><Script>';",
                   "s = '<\\x73cript><\\x53cript>';"},
        EscapeCase{"comment_open", "s = '<!--';", "s = '<\\x21--';"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kzv::harness
