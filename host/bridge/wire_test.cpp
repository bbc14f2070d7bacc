/*
 * Tests the bridge's wire layer against exact texts. It covers reading an endpoint request into a
 * call, taking the command from the URI, building endpoint responses, writing the fallback answer
 * script, parsing fallback messages, and reducing a Content-Type to its media type. Most request
 * tests start from good_request(), which passes every check, and change one thing with set(). Each
 * case then expects a Failed read with its own failure text. That text must turn into a 500
 * response with no Kzv-Response header.
 */
#include "host/bridge/wire.h"

#include <gtest/gtest.h>

namespace kzv::bridge {
namespace {

using platform::HttpRequest;

// The callback 4294967295 is the largest u32, so the upper bound must be accepted. The URI carries
// a query and a fragment that the command must not include: the expected command is
// "plugin:app|version".
HttpRequest good_request() {
  HttpRequest r;
  r.method = "POST";
  r.uri = "kelvaro-ipc://localhost/plugin%3Aapp%7Cversion?ignored#too";
  r.headers = {{"Content-Type", "application/json"},
               {"Kzv-Callback", "4294967295"},
               {"Kzv-Error", "0"},
               {"Kzv-Invoke-Key", "key"},
               {"Origin", "kelvaro://localhost"}};
  r.webview_label = "main";
  return r;
}

// find_header({h}, name) reuses the case-insensitive header match on a single header. So set(r,
// "content-type", …) replaces the "Content-Type" header rather than adding a second one. The old
// values are removed before the new one is appended, and a nullopt value only removes.
void set(HttpRequest& r, std::string_view name, std::optional<std::string> value) {
  while (find_header(r.headers, name))
    std::erase_if(r.headers, [&](const Header& h) { return find_header({h}, name) != nullptr; });
  if (value) r.headers.push_back({std::string(name), *value});
}

TEST(EndpointReader, RefusesMalformedRequestsWithTheirTexts) {
  struct Case {
    std::string what;
    std::function<void(HttpRequest&)> change;
    std::string failure;
  };
  // Used by the two "non-ASCII" cases, once alone and once inside an origin.
  const std::string latin1 = "\xE9t\xE9";
  // The bounds under test: "4294967296" is one past the u32 maximum. "-1" and "12a" fail with the
  // same numeric text as the overflow. Nesting is refused at column 129, long before the 200,000th
  // bracket. The 16u << 20 body (16,777,216 bytes) fails at its first byte instead of being
  // scanned.
  const Case cases[] = {
      {"content type that is no media type",
       [](HttpRequest& r) { set(r, "Content-Type", "json"); }, "unknown content type"},
      {"content type with a broken parameter",
       [](HttpRequest& r) { set(r, "Content-Type", "application/json; charset"); },
       "unknown content type"},
      {"missing invoke key", [](HttpRequest& r) { set(r, "Kzv-Invoke-Key", std::nullopt); },
       "missing Kzv-Invoke-Key header"},
      {"non-ASCII invoke key", [&](HttpRequest& r) { set(r, "Kzv-Invoke-Key", latin1); },
       "Invoke key header value must be a string"},
      {"missing origin", [](HttpRequest& r) { set(r, "Origin", std::nullopt); },
       "missing Origin header"},
      {"non-ASCII origin", [&](HttpRequest& r) { set(r, "Origin", "http://" + latin1); },
       "Origin header value must be a string"},
      {"origin that is no URL", [](HttpRequest& r) { set(r, "Origin", "null"); },
       "Origin header is not a valid URL"},
      {"missing callback", [](HttpRequest& r) { set(r, "Kzv-Callback", std::nullopt); },
       "missing Kzv-Callback header"},
      {"control byte in callback", [](HttpRequest& r) { set(r, "Kzv-Callback", "1\x01"); },
       "Callback header value must be a string"},
      {"non-numeric callback", [](HttpRequest& r) { set(r, "Kzv-Callback", "12a"); },
       "Callback header value must be a numeric string"},
      {"negative callback", [](HttpRequest& r) { set(r, "Kzv-Callback", "-1"); },
       "Callback header value must be a numeric string"},
      {"callback beyond 32 bits", [](HttpRequest& r) { set(r, "Kzv-Callback", "4294967296"); },
       "Callback header value must be a numeric string"},
      {"empty error id", [](HttpRequest& r) { set(r, "Kzv-Error", ""); },
       "Error header value must be a numeric string"},
      {"missing error id", [](HttpRequest& r) { set(r, "Kzv-Error", std::nullopt); },
       "missing Kzv-Error header"},
      {"unsupported body type", [](HttpRequest& r) { set(r, "Content-Type", "text/plain"); },
       "content type text/plain is not implemented"},
      {"body that is no JSON", [](HttpRequest& r) { r.body = {'n', 'u'}; },
       "parse error at line 1, column 3: syntax error while parsing value - invalid literal; "
       "last read: 'nu'"},
      {"JSON with ill-formed UTF-8",
       [](HttpRequest& r) { r.body = {'"', 0xC3, '"'}; },
       "parse error at line 1, column 3: syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte; last read: '\"\xC3\"'"},
      {"nesting deeper than the host recurses",
       [](HttpRequest& r) { r.body.assign(200000, '['); },
       "recursion limit exceeded at line 1 column 129"},
      {"huge body that is no JSON", [](HttpRequest& r) { r.body.assign(16u << 20, 'x'); },
       "parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
       "last read: 'x'"},
      {"web view gone first", [](HttpRequest& r) { r.webview_label = ""; },
       "failed to acquire webview reference"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = good_request();
    c.change(r);
    // Web view availability is passed in separately, and this test derives it from the label, so
    // the "web view gone first" case clears webview_label.
    auto read = read_endpoint_request(r, !r.webview_label.empty());
    EXPECT_EQ(read.kind, EndpointRead::Failed);
    EXPECT_EQ(read.failure, c.failure);
    // Every failure text, whichever check produced it, must give status 500 and no Kzv-Response
    // header.
    auto response = failure_response(read.failure);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(find_header(response.headers, "Kzv-Response"), nullptr);
  }
}

// Each step leaves more than one fault and shows that the earlier check is the one reported.
TEST(EndpointReader, ChecksRunInTheirOrder) {
  // With everything wrong, the content type is reported before the headers, the key before
  // the origin and the origin before the callback ids.
  auto r = good_request();
  r.headers = {{"Content-Type", "??"}};
  EXPECT_EQ(read_endpoint_request(r, true).failure, "unknown content type");
  // With no Content-Type header at all, the content-type check passes. The missing invoke key is
  // then reported even though the Origin "null" is also invalid.
  r.headers = {{"Origin", "null"}};
  EXPECT_EQ(read_endpoint_request(r, true).failure, "missing Kzv-Invoke-Key header");
  // The bad callback "x" does not outrank the missing Origin.
  r.headers = {{"Kzv-Invoke-Key", "k"}, {"Kzv-Callback", "x"}};
  EXPECT_EQ(read_endpoint_request(r, true).failure, "missing Origin header");
  // The bad Kzv-Error "x" does not outrank the missing callback, so the callback is checked before
  // the error id.
  r.headers = {{"Kzv-Invoke-Key", "k"}, {"Origin", "kelvaro://localhost"}, {"Kzv-Error", "x"}};
  EXPECT_EQ(read_endpoint_request(r, true).failure, "missing Kzv-Callback header");
  // Method decides before anything else.
  r.method = "PUT";
  // With method PUT and no web view, the answer is MethodNotAllowed, so the method is checked
  // before web view availability.
  EXPECT_EQ(read_endpoint_request(r, false).kind, EndpointRead::MethodNotAllowed);
}

// The lowercase header name, the mixed-case media type and the quoted charset parameter must all
// be accepted as JSON.
TEST(EndpointReader, ReadsAGoodCall) {
  auto r = good_request();
  set(r, "content-type", "Application/JSON; charset=\"utf-8\"");
  std::string body = "{\"a\":[1,2,{\"b\":null}]}";
  r.body.assign(body.begin(), body.end());
  auto read = read_endpoint_request(r, true);
  ASSERT_EQ(read.kind, EndpointRead::Call) << read.failure;
  EXPECT_EQ(read.call.command, "plugin:app|version");
  EXPECT_EQ(read.call.callback, 4294967295u);
  EXPECT_EQ(read.call.error, 0u);
  EXPECT_EQ(read.call.invoke_key, "key");
  EXPECT_EQ(read.call.origin, "kelvaro://localhost");
  EXPECT_EQ(std::get<json>(read.call.payload), json::parse(body));
  // The call keeps every request header, including ones the reader consumed, such as Kzv-Callback.
  EXPECT_EQ(read.call.headers.size(), r.headers.size());

  // A big raw body passes untouched.
  set(r, "Content-Type", "application/octet-stream");
  // 32u << 20 is 33,554,432 bytes. An octet-stream body comes back as Bytes of the same size, not
  // parsed and not refused for its size.
  r.body.assign(32u << 20, 0xAB);
  read = read_endpoint_request(r, true);
  ASSERT_EQ(read.kind, EndpointRead::Call);
  EXPECT_EQ(std::get<Bytes>(read.call.payload).size(), 32u << 20);
}

// The command is the percent-decoded path after the host. The query is dropped, and a bare path
// works as well as a full URL. An empty path gives "", an encoded slash becomes "/", and an
// invalid byte is replaced rather than refused.
TEST(EndpointReader, CommandFromTheUri) {
  const std::pair<const char*, const char*> cases[] = {
      {"kelvaro-ipc://localhost/plugin%3Afs%7Cread_file", "plugin:fs|read_file"},
      {"http://kelvaro-ipc.localhost:1234/plugin%3Asql%7Cload?x=1", "plugin:sql|load"},
      {"/plugin%3Aapp%7Cversion", "plugin:app|version"},
      {"kelvaro-ipc://localhost/", ""},
      {"kelvaro-ipc://localhost", ""},
      {"kelvaro-ipc://localhost/a%2Fb", "a/b"},
      {"kelvaro-ipc://localhost/bad%FFbyte", "bad\xEF\xBF\xBD" "byte"},
  };
  for (const auto& [uri, command] : cases) EXPECT_EQ(command_from_uri(uri), command) << uri;
}

TEST(Answers, EndpointAnswerKinds) {
  // ordered_json keeps insertion order, so "b" must stay before "a" in the body.
  auto ok = call_response(true, ordered_json({{"b", 1}, {"a", 2}}));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(*find_header(ok.headers, "Kzv-Response"), "ok");
  EXPECT_EQ(*find_header(ok.headers, "Content-Type"), "application/json");
  EXPECT_EQ(std::string(ok.body.begin(), ok.body.end()), "{\"b\":1,\"a\":2}");  // order kept

  // Text that is not UTF-8 (a file name, say) is answered, not thrown.
  auto odd = call_response(false, ordered_json(std::string("bad \xFF name")));
  EXPECT_EQ(*find_header(odd.headers, "Kzv-Response"), "error");
  EXPECT_EQ(std::string(odd.body.begin(), odd.body.end()), "\"bad \xEF\xBF\xBD name\"");

  // The preflight answer has an empty body and allows any header with "*". The 405 answer also
  // allows any origin.
  auto pre = preflight_response();
  EXPECT_EQ(pre.status, 200);
  EXPECT_TRUE(pre.body.empty());
  EXPECT_EQ(*find_header(pre.headers, "Access-Control-Allow-Headers"), "*");
  auto not_allowed = method_not_allowed_response();
  EXPECT_EQ(not_allowed.status, 405);
  EXPECT_EQ(*find_header(not_allowed.headers, "Access-Control-Allow-Origin"), "*");
}

TEST(Answers, FallbackScriptAndItsSizeRule) {
  struct Case {
    std::string what;
    Reply reply;
    std::string script;
  };
  // The 10,238 characters plus the two quotes make a JSON string of exactly 10,240 bytes.
  const std::string at_limit(10240 - 2, 'x');  // a JSON string of exactly 10,240 bytes
  ordered_json big_array = ordered_json::array();
  std::string big_text = "[";
  for (int i = 0; i < 3000; ++i) {
    big_array.push_back("it's");
    // Builds the expected JSON.parse argument by hand: each element is "it\'s", with the single
    // quote escaped for the surrounding single-quoted literal.
    big_text += std::string(i ? "," : "") + "\"it\\'s\"";
  }
  big_text += "]";
  const Case cases[] = {
      {"scalar", ordered_json(5), "window.kzvHost.runCallback(3, 5)"},
      {"text", ordered_json("a'b"), "window.kzvHost.runCallback(3, \"a'b\")"},
      {"line separator", ordered_json("a\xE2\x80\xA8" "b"),
       "window.kzvHost.runCallback(3, \"a\\u2028b\")"},
      {"bytes", Reply(Bytes{1, 2, 3}), "window.kzvHost.runCallback(3, [1,2,3])"},
      {"10,240 bytes stays a literal", ordered_json(at_limit),
       "window.kzvHost.runCallback(3, \"" + at_limit + "\")"},
      {"long text stays a literal", ordered_json(at_limit + "y"),
       "window.kzvHost.runCallback(3, \"" + at_limit + "y\")"},
      {"long array goes through JSON.parse", big_array,
       "window.kzvHost.runCallback(3, JSON.parse('" + big_text + "'))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fallback_answer_script(3, c.reply), c.script);
  }
  // Inside JSON.parse('...') the quoted copy must read back as the very JSON text.
  ordered_json obj = {{"path", std::string(6000, '\\') + "'\"" + std::string(6000, 'x')}};
  const std::string script = fallback_answer_script(1, obj);
  const std::string head = "window.kzvHost.runCallback(1, JSON.parse('", tail = "'))";
  ASSERT_EQ(script.rfind(head, 0), 0u);
  ASSERT_EQ(script.substr(script.size() - tail.size()), tail);
  const std::string literal = script.substr(head.size(), script.size() - head.size() - tail.size());
  std::string unquoted;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\') {
      ASSERT_LT(i + 1, literal.size());
      ASSERT_TRUE(literal[i + 1] == '\\' || literal[i + 1] == '\'') << i;
      ++i;
    } else {
      ASSERT_NE(literal[i], '\'') << "an unescaped quote ends the literal early at " << i;
    }
    unquoted.push_back(literal[i]);
  }
  // Once unescaped, the literal must equal the dump byte for byte, so JSON.parse sees the very
  // same JSON text.
  EXPECT_EQ(unquoted, obj.dump());
}

TEST(FallbackReader, ReadsAndRefuses) {
  // The origin comes from the second argument, not from the message. Each member of
  // options.headers becomes a header, including the one named "options" with the text "undefined";
  // that is why there are 2 headers.
  auto good = parse_fallback_message(
      R"({"cmd":"plugin:fs|write_file","callback":1,"error":2,"payload":[104,105],)"
      R"("options":{"headers":{"path":"%2Ftmp%2Fx","options":"undefined"}},"kzvInvokeKey":"k"})",
      "kelvaro://localhost/");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->command, "plugin:fs|write_file");
  EXPECT_EQ(good->origin, "kelvaro://localhost/");
  EXPECT_EQ(std::get<json>(good->payload), json({104, 105}));
  ASSERT_EQ(good->headers.size(), 2u);
  EXPECT_EQ(*find_header(good->headers, "path"), "%2Ftmp%2Fx");

  // A message without "options" is valid and yields no headers.
  auto no_options = parse_fallback_message(
      R"({"cmd":"x","callback":1,"error":2,"payload":null,"kzvInvokeKey":"k"})", "u");
  ASSERT_TRUE(no_options) << no_options.error();
  EXPECT_TRUE(no_options->headers.empty());

  // The failure texts use the same wording as the argument readers: a missing field is named in
  // backticks, and the callback and error ids must fit u32.
  const std::pair<const char*, const char*> bad[] = {
      {"[]", "invalid type: sequence, expected a bridge message"},
      {R"({"callback":1,"error":2,"payload":{},"kzvInvokeKey":"k"})", "missing field `cmd`"},
      {R"({"cmd":5,"callback":1,"error":2,"payload":{},"kzvInvokeKey":"k"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"cmd":"x","callback":-1,"error":2,"payload":{},"kzvInvokeKey":"k"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"x","callback":1,"error":"2","payload":{},"kzvInvokeKey":"k"})",
       "invalid type: string \"2\", expected u32"},
      {R"({"cmd":"x","callback":1,"error":2,"kzvInvokeKey":"k"})", "missing field `payload`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{}})", "missing field `kzvInvokeKey`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{},"kzvInvokeKey":"k","options":[]})",
       "invalid type: sequence, expected struct options"},
  };
  for (const auto& [text, error] : bad) {
    auto read = parse_fallback_message(text, "u");
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), error);
  }
  // The text is embedded as a double-quoted string inside console.error(…).
  EXPECT_EQ(console_error_script("missing field `cmd`"), "console.error(\"missing field `cmd`\")");
}

// The essence is the trimmed, lowercased type/subtype with its parameters dropped, and a quoted
// ";" does not split. A lone trailing ";" is allowed. An empty side, a stray word, a parameter
// without "=" or an unclosed quote gives nothing at all.
TEST(MediaType, Essence) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"application/json", "application/json"},
      {" Application/Octet-Stream ", "application/octet-stream"},
      {"application/json;charset=utf-8", "application/json"},
      {"text/plain; a=b; c=\"d;e\"", "text/plain"},
      {"application/json;", "application/json"},
      {"", std::nullopt},
      {"application", std::nullopt},
      {"application/", std::nullopt},
      {"/json", std::nullopt},
      {"application/json x", std::nullopt},
      {"application/json; a", std::nullopt},
      {"application/json; a=\"open", std::nullopt},
  };
  for (const auto& [value, essence] : cases) EXPECT_EQ(media_type_essence(value), essence) << value;
}

}  // namespace
}  // namespace kzv::bridge
