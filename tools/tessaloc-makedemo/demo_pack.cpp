// The blobs in the order the built-in script consumes them, and the pack.
#include "demo_content.h"

namespace demo {

std::vector<std::vector<uint8_t>> MakeAllBlobs() {
  using Maker = std::vector<uint8_t> (*)();
  static const Maker makers[BlobCount] = {
      MakeMandelbrot,  MakeLandscape,     MakeRaytrace,  MakePlasmaPicture, MakeNewton,
      MakeJulia,       MakeGrowingTree,   MakeTesseract, MakeHilbert,       MakeStarfield,
      MakeBouncingBalls, MakePlasmaFli,   MakeDotGlobe,  MakeTunnelFli,     MakeSpinningCube,
      MakeLogoPicture, MakeTitlePage,     MakeCreditsPage, MakeEndPage,
  };
  std::vector<std::vector<uint8_t>> blobs;
  for (Maker make : makers) blobs.push_back(make());
  return blobs;
}

std::vector<uint8_t> MakeDataPack(const std::vector<std::vector<uint8_t>>& blobs) {
  std::vector<uint8_t> pack;
  for (const auto& blob : blobs) {
    uint32_t n = uint32_t(blob.size());
    for (int i = 0; i < 4; ++i) pack.push_back(uint8_t(n >> (8 * i)));
    pack.insert(pack.end(), blob.begin(), blob.end());
  }
  return pack;
}

}  // namespace demo
