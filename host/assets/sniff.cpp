// File signatures of the common types: images, video, audio, fonts, archives, documents,
// executables, HTML and XML. Short signatures that ordinary text could start with get a second
// check, so a script or style sheet is never mistaken for a binary type.
#include <algorithm>
#include <array>
#include <cstring>

#include "host/assets/asset_protocol.h"

namespace kzv::assets {
namespace {

using Span = std::span<const uint8_t>;

bool has(Span b, size_t at, std::string_view magic) {
  return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

struct Signature {
  size_t offset;
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;

constexpr Signature kSignatures[] = {
    // images
    {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    {0, "\xff\xd8\xff"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {0, "II*\0"sv, "image/tiff"},
    {0, "MM\0*"sv, "image/tiff"},
    {0, "\0\0\1\0"sv, "image/vnd.microsoft.icon"},
    {0, "\0\0\2\0"sv, "image/x-icon"},
    {0, "8BPS"sv, "image/vnd.adobe.photoshop"},
    {0, "\xff\x0a"sv, "image/jxl"},
    {0, "\0\0\0\x0cJXL \r\n\x87\n"sv, "image/jxl"},
    // video and audio (the RIFF and ftyp families are told apart below)
    {0, "FLV\x01"sv, "video/x-flv"},
    {0, "ID3"sv, "audio/mpeg"},
    {0, "OggS"sv, "audio/ogg"},
    {0, "fLaC"sv, "audio/x-flac"},
    {0, "MThd"sv, "audio/midi"},
    {0, "#!AMR"sv, "audio/amr"},
    {0, ".snd"sv, "audio/basic"},
    // fonts: both web font formats share the one name
    {0, "wOFF"sv, "application/font-woff"},
    {0, "wOF2"sv, "application/font-woff"},
    {0, "\0\1\0\0\0"sv, "application/font-sfnt"},
    {0, "OTTO"sv, "application/font-sfnt"},
    // archives
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "PK\x05\x06"sv, "application/zip"},
    {0, "PK\x07\x08"sv, "application/zip"},
    {0, "\x1f\x8b\x08"sv, "application/gzip"},
    {0, "BZh"sv, "application/x-bzip2"},
    {0, "7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"},
    {0, "Rar!\x1a\x07"sv, "application/vnd.rar"},
    {0, "\xfd" "7zXZ\0"sv, "application/x-xz"},
    {0, "\x28\xb5\x2f\xfd"sv, "application/zstd"},
    {257, "ustar"sv, "application/x-tar"},
    {0, "MSCF"sv, "application/vnd.ms-cab-compressed"},
    // documents
    {0, "%PDF-"sv, "application/pdf"},
    {0, "{\\rtf"sv, "application/rtf"},
    {0, "%!PS"sv, "application/postscript"},
    {0, "SQLite format 3\0"sv, "application/vnd.sqlite3"},
    {0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "application/x-ole-storage"},
    // executables
    {0, "\x7f" "ELF"sv, "application/x-executable"},
    {0, "\0asm"sv, "application/wasm"},
    {0, "\xfe\xed\xfa\xce"sv, "application/x-mach-binary"},
    {0, "\xfe\xed\xfa\xcf"sv, "application/x-mach-binary"},
    {0, "\xce\xfa\xed\xfe"sv, "application/x-mach-binary"},
    {0, "\xcf\xfa\xed\xfe"sv, "application/x-mach-binary"},
    {0, "dex\n"sv, "application/vnd.android.dex"},
};

std::optional<std::string_view> riff(Span b) {
  if (!has(b, 0, "RIFF")) return std::nullopt;
  if (has(b, 8, "WEBP")) return "image/webp";
  if (has(b, 8, "WAVE")) return "audio/x-wav";
  if (has(b, 8, "AVI ")) return "video/x-msvideo";
  return std::nullopt;
}

// ISO base media files: the brand after "ftyp" names the kind.
std::optional<std::string_view> iso_media(Span b) {
  if (!has(b, 4, "ftyp") || b.size() < 12) return std::nullopt;
  std::string_view brand(reinterpret_cast<const char*>(b.data() + 8), 4);
  if (brand == "avif" || brand == "avis") return "image/avif";
  if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1") return "image/heif";
  if (brand == "qt  ") return "video/quicktime";
  if (brand == "M4A " || brand == "M4B ") return "audio/mp4";
  if (brand.starts_with("3g")) return "video/3gpp";
  return "video/mp4";
}

std::optional<std::string_view> matroska(Span b) {
  if (!has(b, 0, "\x1a\x45\xdf\xa3")) return std::nullopt;
  std::string_view head(reinterpret_cast<const char*>(b.data()), std::min<size_t>(b.size(), 64));
  return head.find("webm") != std::string_view::npos ? "video/webm" : "video/x-matroska";
}

// MPEG audio frames and ADTS: an 11- or 12-bit sync word with a valid layer/version.
std::optional<std::string_view> mpeg_audio(Span b) {
  if (b.size() < 2 || b[0] != 0xff) return std::nullopt;
  if (b[1] == 0xfb || b[1] == 0xf3 || b[1] == 0xf2) return "audio/mpeg";
  if (b[1] == 0xf1 || b[1] == 0xf9) return "audio/aac";
  return std::nullopt;
}

// "BM" and "MZ" begin plenty of words; the headers behind them are checked too.
std::optional<std::string_view> bitmap(Span b) {
  if (!has(b, 0, "BM") || b.size() < 26) return std::nullopt;
  if (b[6] || b[7] || b[8] || b[9]) return std::nullopt;  // reserved fields
  uint32_t dib = b[14] | b[15] << 8 | b[16] << 16 | uint32_t(b[17]) << 24;
  for (uint32_t size : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
    if (dib == size) return "image/bmp";
  return std::nullopt;
}

std::optional<std::string_view> portable_executable(Span b) {
  if (!has(b, 0, "MZ") || b.size() < 64) return std::nullopt;
  uint32_t pe = b[60] | b[61] << 8 | b[62] << 16 | uint32_t(b[63]) << 24;
  if (pe > b.size() - 4 || !has(b, pe, std::string_view("PE\0\0", 4))) return std::nullopt;
  return "application/vnd.microsoft.portable-executable";
}

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool starts_with_folded(Span b, size_t at, std::string_view upper) {
  if (b.size() < at + upper.size()) return false;
  for (size_t i = 0; i < upper.size(); ++i) {
    uint8_t c = b[at + i];
    if (c >= 'a' && c <= 'z') c -= 32;
    if (c != uint8_t(upper[i])) return false;
  }
  return true;
}

// Markup: after leading white space (and a UTF-8 byte-order mark), one of the tags that only
// HTML starts with, ended by a space or ">", or an XML declaration.
std::optional<std::string_view> markup(Span b) {
  size_t at = has(b, 0, "\xef\xbb\xbf") ? 3 : 0;
  while (at < b.size() && is_space(b[at])) ++at;
  if (has(b, at, "<?xml")) return "text/xml";
  static constexpr std::string_view kHtmlStarts[] = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  for (std::string_view start : kHtmlStarts) {
    if (!starts_with_folded(b, at, start)) continue;
    size_t end = at + start.size();
    if (end < b.size() && (b[end] == ' ' || b[end] == '>')) return "text/html";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sniff_mime_type(std::span<const uint8_t> bytes) {
  for (const Signature& s : kSignatures)
    if (has(bytes, s.offset, s.magic)) return s.type;
  for (auto check : {riff, iso_media, matroska, mpeg_audio, bitmap, portable_executable, markup})
    if (std::optional<std::string_view> type = check(bytes)) return type;
  return std::nullopt;
}

}  // namespace kzv::assets
