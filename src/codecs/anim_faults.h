// Bad data met in the ANIM being played, named in a diagnostic with the pack
// record it came from. The show plays on.
#pragma once

#include <cstdint>

// A rejection or a cut first frame.
void ReportAnimFault(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The first faulty delta of the animation; later ones are not named again.
void ReportAnimDeltaFault(uint32_t delta, const char* format, ...) __attribute__((format(printf, 2, 3)));
