// Puts scripts into a served HTML document as inline <script> elements placed before the
// document's first script, so they run before any script of the page on every load.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kzv::harness {

// Where the scripts go: before the first <script> start tag outside comments; without one,
// before </head>, else before <body, else at the end. Keeping them out of the head's start
// leaves a <meta charset> within the bytes the browser scans for it.
size_t script_insertion_point(std::string_view html);

// A script's text made safe to stand inside <script>...</script>: sequences that would end the
// element or switch the HTML tokenizer's script states are written with a JS escape.
std::string escape_inline_script(std::string_view script);

std::string inject_scripts(std::string_view html, const std::vector<std::string>& scripts);

}  // namespace kzv::harness
