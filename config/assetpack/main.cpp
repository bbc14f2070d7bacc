// kzv-assetpack <frontend-dir> <out.cpp>: packs the front end's build output into the C++ source
// of the asset table.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "config/assetpack/assetpack.h"

int main(int argc, char** argv) {
  using namespace kzv::assetpack;
  if (argc != 3) {
    std::cerr << "usage: kzv-assetpack <frontend-dir> <out.cpp>\n";
    return 2;
  }
  auto files = pack_directory(argv[1]);
  if (!files) {
    std::cerr << "kzv-assetpack: " << files.error() << "\n";
    return 1;
  }
  std::vector<std::string> keys;
  for (const PackedFile& f : *files) keys.push_back(f.key);
  auto layout = build_phf(keys);
  auto page_layout = build_phf({}, 1);  // the page-hash map is empty but keeps a key of its own
  if (!layout || !page_layout) {
    std::cerr << "kzv-assetpack: " << (layout ? page_layout.error() : layout.error()) << "\n";
    return 1;
  }
  std::string source = emit_table_source(*files, *layout, script_hashes(*files), page_layout->key);

  // Written beside the target and renamed over it, so an interrupted build leaves no half file.
  std::string out = argv[2], tmp = out + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << source;
    if (!f.flush()) {
      std::cerr << "kzv-assetpack: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::cerr << "kzv-assetpack: cannot write " << out << "\n";
    return 1;
  }
  size_t raw = 0, stored = 0;
  for (const PackedFile& f : *files) raw += f.raw.size(), stored += f.stored.size();
  std::cout << "kzv-assetpack: " << files->size() << " files, " << stored << " bytes stored, "
            << raw << " bytes uncompressed\n";
  return 0;
}
