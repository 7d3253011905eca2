// Renders the application's pictures from their SVG sources, or checks the kept PNGs.
//
//   render_art --art DIR --into DIR [--check] [NAME...]
//
// DIR/pictures.txt (--art) lists the pictures; each is written as NAME@2x.png into --into, only
// the NAMEs given when some are. With --check nothing is written: the program says which kept
// PNGs differ from what their sources render to, and which PNGs of --into no line makes, and
// exits 1 when there are any.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "apps/artwork/ArtworkList.h"
#include "apps/artwork/ArtworkRenderer.h"

int main(int argc, char** argv) {
  std::string art, into;
  bool check = false;
  std::set<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--art" && i + 1 < argc) {
      art = argv[++i];
    } else if (argument == "--into" && i + 1 < argc) {
      into = argv[++i];
    } else if (argument == "--check") {
      check = true;
    } else {
      wanted.insert(argument);
    }
  }
  if (art.empty() || into.empty()) {
    std::cerr << "render_art --art DIR --into DIR [--check] [NAME...]\n";
    return 2;
  }
  std::ifstream in(art + "/pictures.txt", std::ios::binary);
  if (!in) {
    std::cerr << "render_art: cannot read " << art << "/pictures.txt\n";
    return 1;
  }
  std::string error;
  auto pictures = ArtworkList::parse(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), &error);
  if (!pictures) {
    std::cerr << "render_art: pictures.txt " << error << "\n";
    return 1;
  }
  std::filesystem::create_directories(into);
  const ArtworkRenderer renderer(art);
  int count = 0, failures = 0;
  std::set<std::string> made;
  for (const ArtworkList::Picture& picture : *pictures) {
    made.insert(ArtworkRenderer::fileName(picture));
    if (!wanted.empty() && !wanted.count(picture.name)) continue;
    ++count;
    if (check) {
      if (auto reason = renderer.differs(picture, into)) {
        std::cerr << "render_art: \"" << picture.name << "\": " << *reason << "\n";
        ++failures;
      }
    } else if (!renderer.write(picture, into, &error)) {
      std::cerr << "render_art: \"" << picture.name << "\": " << error << "\n";
      ++failures;
    }
  }
  if (check && wanted.empty()) {
    for (const auto& entry : std::filesystem::directory_iterator(into)) {
      const std::string file = entry.path().filename().string();
      if (entry.path().extension() == ".png" && !made.count(file)) {
        std::cerr << "render_art: " << file << " has no line in pictures.txt\n";
        ++failures;
      }
    }
  }
  std::cout << "render_art: " << count << " pictures " << (check ? "checked" : "written") << ", "
            << failures << " failed\n";
  return failures == 0 ? 0 : 1;
}
