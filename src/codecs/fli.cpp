#include "codecs/fli.h"

FliState fliState;

void StartFli() {}
void DecodeFliFrame() {}
void ResetFli() {
  fliState.fliFrames = 0;
  fliState.fliSpeed = 0;
  fliState.fliFramesLeft = 0;
  fliState.fliNextFrame = 0;
  fliState.fliCountdown = 0;
}
