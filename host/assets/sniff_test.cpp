/*
 * Checks sniff_mime_type against byte strings of known types and against text that only begins
 * like a signature, then checks what guess_mime_type returns for a path, some bytes and a fallback
 * type. Each test is table-driven: a case array walked by one loop that streams the case's name
 * into the failure message. Literals with embedded zero bytes carry the `s` suffix so the string
 * keeps every byte; a plain literal ends at its first NUL, which here only drops bytes after the
 * signature.
 */
#include <string>

#include <gtest/gtest.h>

#include "host/assets/asset_protocol.h"

namespace kzv::assets {
namespace {

using namespace std::string_literals;

// Views the string's own bytes without copying, so the span is only valid while that string lives;
// every caller passes a string the case array still holds.
std::span<const uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(SniffMimeType, SignaturesOfCommonTypes) {
  // Passes the bitmap check: "BM", zeros in bytes 6 to 9, and 0x28 (40) as the little-endian value
  // at 14, one of the accepted header sizes; the string is longer than the 26 bytes required.
  std::string bmp = "BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x18\0"s;
  std::string pe(128, '\0');
  // The four bytes at 60 read as offset 64; 64 is at most 128 - 4, so "PE\0\0" is looked for
  // there.
  pe[0] = 'M', pe[1] = 'Z', pe[60] = 64;
  pe.replace(64, 4, "PE\0\0"s);
  // 512 bytes, so "ustar" fits at offset 257 where the signature table expects it.
  std::string tar(512, '\0');
  tar.replace(257, 5, "ustar");
  struct Case {
    std::string bytes;
    std::string_view type;
  };
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"\xff\xd8\xff\xe0\0\x10JFIF"s, "image/jpeg"},
      {"GIF89a\1\0\1\0", "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x24\0\0\0WAVEfmt "s, "audio/x-wav"},
      {"RIFF\x24\0\0\0AVI LIST"s, "video/x-msvideo"},
      {"\0\0\1\0\1\0\x10\x10"s, "image/vnd.microsoft.icon"},
      {bmp, "image/bmp"},
      {"\0\0\0\x1c" "ftypavif\0\0\0\0"s, "image/avif"},
      {"\0\0\0\x18" "ftypmp42\0\0\0\0"s, "video/mp4"},
      {"\0\0\0\x18" "ftypisom\0\0\0\0"s, "video/mp4"},
      {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm"s, "video/webm"},
      {"ID3\4\0\0\0\0\0\0", "audio/mpeg"},
      {"\xff\xfb\x90\x64", "audio/mpeg"},
      {"OggS\0\2", "audio/ogg"},
      {"fLaC\0\0\0\x22"s, "audio/x-flac"},
      {"wOFF\0\1\0\0"s, "application/font-woff"},
      {"wOF2\0\1\0\0"s, "application/font-woff"},
      {"\0\1\0\0\0\x0f\0\x80"s, "application/font-sfnt"},
      {"OTTO\0\x0c", "application/font-sfnt"},
      {"PK\3\4\x14\0", "application/zip"},
      {"\x1f\x8b\x08\0"s, "application/gzip"},
      {"7z\xbc\xaf\x27\x1c\0\4"s, "application/x-7z-compressed"},
      {"\xfd" "7zXZ\0\0"s, "application/x-xz"},
      {"\x28\xb5\x2f\xfd\x24"s, "application/zstd"},
      {tar, "application/x-tar"},
      {"%PDF-1.7\n", "application/pdf"},
      {"{\\rtf1\\ansi", "application/rtf"},
      {"SQLite format 3\0\x10\0"s, "application/vnd.sqlite3"},
      {"\x7f" "ELF\2\1\1"s, "application/x-executable"},
      {pe, "application/vnd.microsoft.portable-executable"},
      {"\0asm\1\0\0\0"s, "application/wasm"},
      {"\xcf\xfa\xed\xfe\x07\0\0\x01"s, "application/x-mach-binary"},
      {"<?xml version=\"1.0\"?><svg/>", "text/xml"},
      {"<!doctype html><html>", "text/html"},
      {"<!DOCTYPE HTML>", "text/html"},
      {"\xef\xbb\xbf\r\n  \t<html lang=\"de\">", "text/html"},
      {"<HEAD>", "text/html"},
      {"<p>About</p>", "text/html"},
      {"<!-- note -->", "text/html"},
      {"<script>alert(1)</script>", "text/html"},
  };
  // ASSERT_TRUE stops the test at the first untyped case, so *got is never read from an empty
  // optional.
  for (const Case& c : cases) {
    std::optional<std::string_view> got = sniff_mime_type(span_of(c.bytes));
    ASSERT_TRUE(got.has_value()) << c.type;
    EXPECT_EQ(*got, c.type);
  }
}

// Each text must stay untyped. The empty string fails every check on size alone. In the "MZ" text,
// bytes 60 to 63 are printable characters, so the offset they form is at least 0x20000000 and
// fails the range check. "<pre>" and "<bold>" match "<P" and "<B" without case, but the next byte
// is not a space or ">". "ftyp" counts only at offset 4, and "RIFF" needs a known form at offset
// 8.
TEST(SniffMimeType, TextThatOnlyLooksLikeASignatureIsNotTyped) {
  const std::string texts[] = {
      "",
      "BMW = 1;",                           // "BM" without a bitmap header
      "MZ, the initials, then words that make no executable header at all, none at all...",
      "ID",                                 // shorter than any signature
      "<pre>x</pre>",                       // "<p" must end at a space or ">"
      "<bold>",                             // "<b" likewise
      "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
      "export const env={}",
      "body{margin:0}",
      "{\"version\":\"1\"}",
      "ftyp at the start is not at offset 4",
      "RIFF but no known form",
  };
  for (const std::string& t : texts)
    EXPECT_FALSE(sniff_mime_type(span_of(t)).has_value()) << t;
}

// Expects this order: a ".svg" path always gives image/svg+xml, then a sniffed signature, then the
// extension table, then the fallback. The extension is the text after the last "." and is compared
// with case, so "a.JS" falls back, "a." has an empty extension, "dir.css/file" looks up
// "css/file", and a path with no "." is looked up whole, as "js" shows.
TEST(GuessMimeType, SvgByExtensionThenSignatureThenExtensionThenFallback) {
  struct Case {
    std::string bytes;
    std::string_view path, fallback, type;
  };
  const Case cases[] = {
      // ".svg" is never sniffed, even when the bytes carry another signature
      {"<?xml version=\"1.0\"?><svg/>", "logo.svg", "text/html", "image/svg+xml"},
      {"\x89PNG\r\n\x1a\n"s, "odd.svg", "text/html", "image/svg+xml"},
      // a signature beats the extension
      {"\x89PNG\r\n\x1a\n"s, "favicon.json", "text/html", "image/png"},
      {"<!doctype html>", "tsv-to-kzv", "text/html", "text/html"},
      {"<!doctype html>", "x.js", "application/octet-stream", "text/html"},
      // the extension table
      {"x", "a.bin", "f", "application/octet-stream"},
      {"x", "a.css", "f", "text/css"},
      {"x", "a.less", "f", "text/css"},
      {"x", "a.sass", "f", "text/css"},
      {"x", "a.styl", "f", "text/css"},
      {"x", "a.csv", "f", "text/csv"},
      {"x", "a.html", "f", "text/html"},
      {"x", "a.ico", "f", "image/vnd.microsoft.icon"},
      {"x", "_app/immutable/entry/app.BYNms-bZ.js", "f", "text/javascript"},
      {"x", "a.mjs", "f", "text/javascript"},
      {"x", "_app/version.json", "f", "application/json"},
      {"x", "a.jsonld", "f", "application/ld+json"},
      {"x", "a.mp4", "f", "video/mp4"},
      {"x", "a.rtf", "f", "application/rtf"},
      {"x", "a.txt", "f", "text/plain"},
      // the text after the last "."; the whole path when there is none
      {"x", "a.js.map", "fallback/type", "fallback/type"},
      {"x", "js", "f", "text/javascript"},
      {"x", "dir.css/file", "f", "f"},
      {"x", "a.JS", "f", "f"},
      {"x", "a.", "f", "f"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(guess_mime_type(span_of(c.bytes), c.path, c.fallback), c.type) << c.path;
}

}  // namespace
}  // namespace kzv::assets
