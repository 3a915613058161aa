// SPDX-License-Identifier: GPL-3.0-or-later
// The blobs in the order the built-in script consumes them.
#include "demo_content.h"

namespace demo {

// Runs the nineteen makers in turn and collects one blob from each. Position in the table decides
// position in the result, and a table shorter than BlobCount would leave null pointers for the
// loop to call.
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

}  // namespace demo
