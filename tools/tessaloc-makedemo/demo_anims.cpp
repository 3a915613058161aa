// SPDX-License-Identifier: GPL-3.0-or-later
// The seven 16-colour IFF ANIMs. Each moves only a part of the screen per
// frame, so that the byte-vertical deltas stay small.
#include <algorithm>
#include <cmath>

#include "authoring/anim_writer.h"
#include "demo_content.h"

namespace demo {

namespace {

// Draws seven animations as palette indexes on 320x200 canvases and encodes them. Each maker fills
// a Palette16, draws a fresh canvas per frame, collects the canvases and passes both to Finish,
// which calls WriteAnim. Shapes and random choices come from the shared canvas, trigonometry and
// seeded generator, so the order of random draws is part of the picture. In the looping scenes
// time is f / frameCount, so the last frame stops one step short of the first and no picture is
// shown twice at the seam.
constexpr int W = 320;
constexpr int H = 200;

// Holds 16 entries of three bytes each, red first. Set takes channels from 0 to 1 and clamps
// before scaling, so an overshoot saturates instead of wrapping in the uint8_t cast.
struct Palette16 {
  std::vector<uint8_t> rgb = std::vector<uint8_t>(48, 0);
  void Set(int i, double r, double g, double b) {
    rgb[i * 3 + 0] = uint8_t(RoundToInt(Clamp(r, 0, 1) * 255));
    rgb[i * 3 + 1] = uint8_t(RoundToInt(Clamp(g, 0, 1) * 255));
    rgb[i * 3 + 2] = uint8_t(RoundToInt(Clamp(b, 0, 1) * 255));
  }
  // Both ends are included: six entries use t = 0, 0.2, 0.4, 0.6, 0.8 and 1. A count of one would
  // divide by zero, so it takes colour a.
  void Ramp(int first, int count, const double a[3], const double b[3]) {
    for (int i = 0; i < count; ++i) {
      double t = count > 1 ? double(i) / (count - 1) : 0;
      Set(first + i, Lerp(a[0], b[0], t), Lerp(a[1], b[1], t), Lerp(a[2], b[2], t));
    }
  }
};

// Moves the pixels out of the canvases, so the caller's frames are spent afterwards.
std::vector<uint8_t> Finish(const Palette16& palette, std::vector<Canvas>& frames) {
  AnimSource source;
  source.rgb = palette.rgb;
  for (Canvas& c : frames) source.frames.push_back(std::move(c.pixels));
  return WriteAnim(source);
}

struct V3 {
  double x, y, z;
};

// A positive angle turns +y towards +z.
V3 RotX(V3 p, double a) {
  double c = Cos(a), s = Sin(a);
  return {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
}
// A positive angle turns +z towards +x. The scenes chain these two rotations, and swapping their
// order gives a different view.
V3 RotY(V3 p, double a) {
  double c = Cos(a), s = Sin(a);
  return {p.x * c + p.z * s, p.y, -p.x * s + p.z * c};
}

}  // namespace

// Entry 6: a tree grows out of a hill at dawn and comes into leaf and blossom.
std::vector<uint8_t> MakeGrowingTree() {
  Palette16 pal;
  const double skyTop[3] = {0.05, 0.06, 0.25}, skyLow[3] = {0.95, 0.60, 0.35};
  pal.Ramp(0, 6, skyTop, skyLow);
  pal.Set(6, 0.05, 0.12, 0.05);
  pal.Set(7, 0.12, 0.25, 0.08);
  pal.Set(8, 0.22, 0.12, 0.05);
  pal.Set(9, 0.40, 0.25, 0.12);
  pal.Set(10, 0.10, 0.40, 0.10);
  pal.Set(11, 0.25, 0.62, 0.15);
  pal.Set(12, 0.55, 0.85, 0.25);
  pal.Set(13, 1.0, 0.55, 0.70);
  pal.Set(14, 1.0, 0.90, 0.95);
  pal.Set(15, 1.0, 0.95, 0.70);

  Canvas background(W, H, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Ordered dithering between the six sky entries: row 17 gives v = 0.5, so half of its pixels
      // take entry 1 and the rest entry 0. From row 170 down v is 5, the last sky entry, and the i
      // < 5 test keeps the index out of the ground colours.
      double v = Clamp(y / 170.0, 0, 1) * 5;
      int i = int(v);
      if (v - i > Bayer(x, y) && i < 5) ++i;
      background.Put(x, y, uint8_t(i));
    }
  background.Disc(250, 150, 16, 15);
  for (int x = 0; x < W; ++x) {
    int top = 172 + RoundToInt(10 * Cos((x - 150) / 90.0));
    for (int y = top; y < H; ++y) background.Put(x, y, y == top || y == top + 1 ? 7 : 6);
  }

  struct Branch {
    double x0, y0, x1, y1;
    int depth;
  };
  std::vector<Branch> branches;
  Rng rng(20240u);
  const int maxDepth = 8;
  // A lambda cannot name itself, so it receives itself as self. Branches are stored parent first,
  // depth first, and each call draws from rng in that order; adding or moving a draw reshapes
  // everything grown after it.
  auto grow = [&](double x, double y, double angle, double length, int depth, auto& self) -> void {
    double x1 = x + Sin(angle) * length, y1 = y - Cos(angle) * length;
    branches.push_back({x, y, x1, y1, depth});
    if (depth == maxDepth) return;
    // The first two levels fork in two without drawing a number; deeper ones fork in three about
    // one time in four.
    int children = depth < 2 ? 2 : (rng.Range(0, 3) == 0 ? 3 : 2);
    for (int c = 0; c < children; ++c) {
      double spread = 0.35 + rng.Unit() * 0.3;
      // Centres the children around the parent's direction: two get offsets -0.5 and 0.5, three
      // get -1, 0 and 1, before the random tilt.
      double a = angle + (c - (children - 1) / 2.0) * spread * 1.2 + (rng.Unit() - 0.5) * 0.25;
      self(x1, y1, a, length * (0.68 + rng.Unit() * 0.12), depth + 1, self);
    }
  };
  grow(150, 176, 0.05, 38, 0, grow);

  const int frameCount = 40, growFrames = 32;
  std::vector<Canvas> frames;
  for (int f = 0; f < frameCount; ++f) {
    Canvas c = background;
    // One unit of g grows one level. At frame 16 g is 4.5, so depths 0 to 3 are complete, depth 4
    // is half drawn and deeper ones are skipped; at frame 32 g is 9 and the whole tree stands.
    double g = double(f) / growFrames * (maxDepth + 1);
    for (const Branch& b : branches) {
      double part = Clamp(g - b.depth, 0, 1);
      if (part <= 0) continue;
      double ex = Lerp(b.x0, b.x1, part), ey = Lerp(b.y0, b.y1, part);
      // The radius tapers from 5.0 at the trunk to 0.6 at the twig ends.
      double r = 0.6 + (maxDepth - b.depth) * 0.55;
      c.ThickLine(b.x0, b.y0, ex, ey, r, b.depth < 3 ? 8 : 9);
    }
    // Leaves, then blossom, burst from the twig ends in the last frames.
    uint32_t seed = 77u;
    for (const Branch& b : branches) {
      if (b.depth != maxDepth) continue;
      // The sequence restarts at 77 in each frame and advances once per twig, whether or not
      // anything is drawn, so a twig keeps its timing, size and colour from frame to frame.
      // Skipping a step would make the leaves flicker.
      seed = seed * 1664525u + 1013904223u;
      int leafFrame = growFrames + 1 + int((seed >> 24) % 3);
      // Leaves open in frames 33 to 35 and blossom in frames 35 to 38, so blossom never comes
      // before its leaf and both are out by the last frame, 39.
      int bloomFrame = growFrames + 3 + int((seed >> 16) % 4);
      if (f >= leafFrame) c.Disc(b.x1, b.y1, 2.5 + ((seed >> 8) & 1), uint8_t(10 + (seed >> 12) % 3));
      if (f >= bloomFrame && (seed >> 20) % 3 == 0) c.Disc(b.x1 + 1, b.y1 - 1, 1.3, (seed >> 4) & 1 ? 13 : 14);
    }
    frames.push_back(std::move(c));
  }
  return Finish(pal, frames);
}

// Entry 7: a four-dimensional cube turning in two planes at once; a quarter
// turn maps it onto itself, so the loop is seamless.
std::vector<uint8_t> MakeTesseract() {
  Palette16 pal;
  pal.Set(0, 0.01, 0.01, 0.06);
  pal.Set(1, 0.10, 0.10, 0.25);
  const double far[3] = {0.25, 0.05, 0.45}, near[3] = {0.40, 1.0, 1.0};
  pal.Ramp(2, 12, far, near);
  pal.Set(14, 0.85, 0.95, 1.0);
  pal.Set(15, 1.0, 1.0, 1.0);

  const int frameCount = 26;
  std::vector<Canvas> frames;
  for (int f = 0; f < frameCount; ++f) {
    Canvas c(W, H, 0);
    for (int y = 8; y < H; y += 16)
      for (int x = 8; x < W; x += 16) c.Put(x, y, 1);
    double t = Pi / 2 * f / frameCount;
    double ct = Cos(t), st = Sin(t);
    double sx[16], sy[16], depth[16], w4[16];
    for (int v = 0; v < 16; ++v) {
      // The four bits of v choose the signs of x, y, z and w, so corner numbers that differ in one
      // bit are neighbours.
      double x = v & 1 ? 1 : -1, y = v & 2 ? 1 : -1, z = v & 4 ? 1 : -1, w = v & 8 ? 1 : -1;
      // Turns the x-w and y-z planes by the same angle.
      double xr = x * ct - w * st, wr = x * st + w * ct;
      double yr = y * ct - z * st, zr = y * st + z * ct;
      // Perspective from four dimensions to three. After the turn wr stays within 1.42 of zero, so
      // the divisor is at least 1.98; corners with larger wr come out larger.
      double k = 2.4 / (3.4 - wr);
      V3 p = RotY(RotX({xr * k, yr * k, zr * k}, 0.45), 0.55);
      double q = 230.0 / (p.z + 5.5);
      sx[v] = 160 + p.x * q;
      sy[v] = 100 + p.y * q;
      depth[v] = p.z;
      w4[v] = wr;
    }
    struct Edge {
      int a, b;
      double z;
    };
    std::vector<Edge> edges;
    for (int a = 0; a < 16; ++a)
      for (int bit = 0; bit < 4; ++bit) {
        // Flipping one bit reaches the corner at the other end of an edge. Each edge turns up from
        // both ends, and a < b keeps one of them, leaving 32.
        int b = a ^ (1 << bit);
        if (a < b) edges.push_back({a, b, depth[a] + depth[b]});
      }
    // Farthest edges go first so that nearer ones cover them; z is the sum of both end depths,
    // which sorts like their mean.
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.z > r.z; });
    for (const Edge& e : edges) {
      double w = (w4[e.a] + w4[e.b]) / 2;  // -1.41 .. 1.41
      // Maps the mean w to the 12 ramp entries 2 to 13: w = 0 gives int(6.0) and so colour 8. The
      // clamp keeps rounding at the limits inside the ramp.
      int colour = 2 + std::clamp(int((w + 1.42) / 2.84 * 12), 0, 11);
      c.ThickLine(sx[e.a], sy[e.a], sx[e.b], sy[e.b], 1.1, uint8_t(colour));
    }
    for (int v = 0; v < 16; ++v) c.Disc(sx[v], sy[v], w4[v] > 0 ? 3.0 : 2.0, w4[v] > 0 ? 15 : 14);
    frames.push_back(std::move(c));
  }
  return Finish(pal, frames);
}

// Entry 8: a space-filling curve draws itself in rainbow colours and is
// framed when complete.
std::vector<uint8_t> MakeHilbert() {
  Palette16 pal;
  pal.Set(0, 0.02, 0.02, 0.04);
  for (int i = 0; i < 14; ++i) {
    double a = 2 * Pi * i / 14.0;
    pal.Set(1 + i, 0.55 + 0.45 * Sin(a), 0.55 + 0.45 * Sin(a + 2.1), 0.55 + 0.45 * Sin(a + 4.2));
  }
  pal.Set(15, 1.0, 1.0, 1.0);
  const int order = 5, side = 1 << order, cell = 5;
  std::vector<int> px, py;
  for (int d = 0; d < side * side; ++d) {
    int x = 0, y = 0, t = d;
    // Turns distance d along the curve into a cell, two bits of d per pass, lowest first. Each
    // pass flips or swaps the part built so far, then moves it into its quadrant. Distances 0 to 3
    // give (0,0), (0,1), (1,1) and (1,0), so consecutive cells touch.
    for (int s = 1; s < side; s *= 2) {
      int rx = 1 & (t / 2), ry = 1 & (t ^ rx);
      if (ry == 0) {
        if (rx == 1) {
          x = s - 1 - x;
          y = s - 1 - y;
        }
        std::swap(x, y);
      }
      x += s * rx;
      y += s * ry;
      t /= 4;
    }
    px.push_back(x);
    py.push_back(y);
  }
  // Centre of the first cell, (82, 22), with the 160-pixel square centred on the screen.
  const int x0 = 160 - side * cell / 2 + cell / 2, y0 = 100 - side * cell / 2 + cell / 2;
  const int frameCount = 40, drawFrames = 36, segments = side * side - 1;
  std::vector<Canvas> frames;
  for (int f = 0; f < frameCount; ++f) {
    Canvas c(W, H, 0);
    // Frame 18 shows 1023 * 18 / 36 = 511 segments. From frame 36 the limit holds the full curve,
    // which also keeps px[i + 1] in range.
    int shown = std::min(segments, segments * f / drawFrames);
    for (int i = 0; i < shown; ++i) {
      // Colours run from 1 to 14, leaving 15 for the pen dot and the border.
      uint8_t colour = uint8_t(1 + i * 14 / segments);
      c.ThickLine(x0 + px[i] * cell, y0 + py[i] * cell, x0 + px[i + 1] * cell, y0 + py[i + 1] * cell, 1.0, colour);
    }
    if (shown > 0 && shown < segments) c.Disc(x0 + px[shown] * cell + 0.5, y0 + py[shown] * cell + 0.5, 2.5, 15);
    if (f > drawFrames) {
      // The border appears in frames 37 to 39 and steps outwards by 3 pixels each time; the k loop
      // makes it two pixels thick.
      int m = (f - drawFrames) * 3;
      int left = x0 - cell - m, top = y0 - cell - m, right = x0 + (side - 1) * cell + cell + m,
          bottom = y0 + (side - 1) * cell + cell + m;
      for (int k = 0; k < 2; ++k) {
        c.Line(left - k, top - k, right + k, top - k, 15);
        c.Line(left - k, bottom + k, right + k, bottom + k, 15);
        c.Line(left - k, top - k, left - k, bottom + k, 15);
        c.Line(right + k, top - k, right + k, bottom + k, 15);
      }
    }
    frames.push_back(std::move(c));
  }
  return Finish(pal, frames);
}

// Entry 9: flight through a field of stars; every star returns to its start
// after one loop.
std::vector<uint8_t> MakeStarfield() {
  Palette16 pal;
  pal.Set(0, 0.0, 0.0, 0.02);
  const double dim[3] = {0.12, 0.12, 0.25}, bright[3] = {0.85, 0.90, 1.0};
  pal.Ramp(1, 14, dim, bright);
  pal.Set(15, 1.0, 1.0, 1.0);
  struct Star {
    double x, y, phase;
    int speed;
  };
  std::vector<Star> stars;
  Rng rng(909u);
  while (stars.size() < 280) {
    double x = rng.Unit() * 2 - 1, y = rng.Unit() * 2 - 1;
    // Directions close to the centre would hardly move on screen, so they are rejected before
    // phase and speed are drawn, and the loop continues until 280 stars are kept.
    if (x * x + y * y < 0.004) continue;
    stars.push_back({x * 1.6, y, rng.Unit(), rng.Range(1, 2)});
  }
  const int frameCount = 48;
  std::vector<Canvas> frames;
  for (int f = 0; f < frameCount; ++f) {
    Canvas c(W, H, 0);
    for (const Star& s : stars) {
      double step = 0.93 / frameCount * s.speed;
      // Depth falls from 1.0 to just above 0.07, so the divisions below never meet zero. The speed
      // is a whole number, so frame 48 would add whole cycles to the phase and match frame 0; a
      // speed of 2 passes twice per loop.
      double z = 1.0 - Frac(s.phase + double(f) * s.speed / frameCount) * 0.93;
      // The tail lies 1.6 steps farther back, capped at the starting depth for a star that has
      // just restarted.
      double zTail = std::min(1.0, z + step * 1.6);
      double x = 160 + s.x / z * 70, y = 100 + s.y / z * 70;
      double xt = 160 + s.x / zTail * 70, yt = 100 + s.y / zTail * 70;
      // Nearer is brighter: z = 1 gives 0, which is raised to 1, and z just above 0.07 gives 14.
      int colour = std::clamp(int((1.05 - z) * 15), 1, 15);
      if (z < 0.35)
        c.ThickLine(xt, yt, x, y, 0.9, uint8_t(colour));
      else
        c.Line(RoundToInt(xt), RoundToInt(yt), RoundToInt(x), RoundToInt(y), uint8_t(colour));
    }
    frames.push_back(std::move(c));
  }
  return Finish(pal, frames);
}

// Entry 10: shaded balls bounce across a checkered floor, each on a closed
// path that the loop brings back to its start.
std::vector<uint8_t> MakeBouncingBalls() {
  Palette16 pal;
  pal.Set(0, 0.04, 0.04, 0.12);
  pal.Set(1, 0.55, 0.55, 0.62);
  pal.Set(2, 0.22, 0.22, 0.30);
  pal.Set(3, 0.08, 0.08, 0.12);
  const double hues[3][3] = {{0.95, 0.15, 0.10}, {0.20, 0.45, 1.0}, {1.0, 0.80, 0.10}};
  for (int h = 0; h < 3; ++h)
    for (int s = 0; s < 4; ++s) {
      // Four shades per hue at strengths 0.35, 0.57, 0.78 and 1, the last mixed 45 percent towards
      // white as the highlight. They fill entries 4 to 15.
      double k = 0.35 + 0.65 * s / 3.0, w = s == 3 ? 0.45 : 0;
      pal.Set(4 + h * 4 + s, Lerp(hues[h][0] * k, 1, w), Lerp(hues[h][1] * k, 1, w), Lerp(hues[h][2] * k, 1, w));
    }
  const int horizon = 80;
  const double camH = 3.0, focal = 160;
  Canvas floor(W, H, 0);
  for (int y = horizon + 1; y < H; ++y) {
    // Depth of the floor seen through this row: about 4 at the bottom row and 320 just under the
    // horizon. Starting one row below the horizon keeps the divisor positive.
    double z = camH * focal / (y + 0.5 - horizon);
    for (int x = 0; x < W; ++x) {
      double wx = (x + 0.5 - 160) * z / focal;
      // Floor, not a plain cast, because truncation would join the tiles on either side of wx = 0
      // into one of double width.
      int tile = (int(Floor(wx / 1.5)) + int(Floor(z / 1.5))) & 1;
      // Beyond depth 60, rows 81 to 87, the floor stays background so the tiles do not break into
      // noise.
      floor.Put(x, y, z > 60 ? 0 : uint8_t(1 + tile));
    }
  }
  struct Ball {
    double ax, phase, zBase, az, height, radius;
    int bounces, colour, turns;
  };
  const Ball balls[] = {{3.5, 0.0, 11, 2.0, 3.0, 0.9, 4, 0, 1},  {4.5, 1.3, 14, 3.0, 4.0, 1.0, 3, 1, 1},
                        {2.5, 2.6, 9, 1.5, 2.2, 0.7, 6, 2, 2},   {5.0, 3.9, 17, 2.5, 3.5, 1.1, 5, 0, 1},
                        {3.0, 5.1, 12, 2.0, 2.8, 0.8, 4, 1, 2}};
  const int frameCount = 104;
  std::vector<Canvas> frames;
  for (int f = 0; f < frameCount; ++f) {
    Canvas c = floor;
    double t = double(f) / frameCount;
    struct Placed {
      double x, y, z, r;
      int colour;
    };
    std::vector<Placed> placed;
    for (const Ball& b : balls) {
      // Whole turns close the path over a loop.
      double a = 2 * Pi * t * b.turns + b.phase;
      double X = b.ax * Sin(a), Z = b.zBase + b.az * Cos(a);
      // A whole number of bounces adds a multiple of pi to the angle, which can only change the
      // sign of the sine, and abs removes that. The lowest value is the radius, where the ball
      // touches the floor.
      double Y = b.radius + b.height * std::abs(Sin(Pi * t * b.bounces + b.phase));
      placed.push_back({X, Y, Z, b.radius, b.colour});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& l, const Placed& r) { return l.z > r.z; });
    // All shadows are drawn before any ball, so a shadow cannot darken a ball in front of it.
    for (const Placed& p : placed) {
      // Shadow: an ellipse on the floor, smaller the higher the ball.
      double q = focal / p.z;
      double sx = 160 + p.x * q, sy = horizon + camH * q;
      // Four units above rest, the greatest height used, the factor is 0.52, so the shadow radius
      // stays positive.
      double sr = p.r * q * (1.0 - 0.12 * (p.y - p.r));
      for (int y = int(sy - sr * 0.3) - 1; y <= int(sy + sr * 0.3) + 1; ++y)
        for (int x = int(sx - sr) - 1; x <= int(sx + sr) + 1; ++x) {
          double dx = (x + 0.5 - sx) / sr, dy = (y + 0.5 - sy) / (sr * 0.3);
          // Colour 0 is skipped, which limits the shadow to the tiled floor.
          if (dx * dx + dy * dy <= 1 && c.Get(x, y) != 0) c.Put(x, y, 3);
        }
    }
    for (const Placed& p : placed) {
      double q = focal / p.z;
      double cx = 160 + p.x * q, cy = horizon + (camH - p.y) * q, r = p.r * q;
      for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
        for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x) {
          double dx = (x + 0.5 - cx) / r, dy = (y + 0.5 - cy) / r, d2 = dx * dx + dy * dy;
          if (d2 > 1) continue;
          // Depth part of the sphere's unit normal at this pixel; the d2 test above keeps the root
          // real.
          double nz = std::sqrt(1 - d2);
          // Light comes from the upper left in front. At the middle of a ball the value is 0.66,
          // which selects shade 2.
          double light = Clamp(-dx * 0.45 - dy * 0.6 + nz * 0.66, 0, 1);
          int s = light > 0.93 ? 3 : (light > 0.65 ? 2 : (light > 0.35 ? 1 : 0));
          c.Put(x, y, uint8_t(4 + p.colour * 4 + s));
        }
    }
    frames.push_back(std::move(c));
  }
  return Finish(pal, frames);
}

// Entry 12: a globe of dots with a ring of dots around it; one meridian step
// per loop.
std::vector<uint8_t> MakeDotGlobe() {
  Palette16 pal;
  pal.Set(0, 0.0, 0.02, 0.05);
  const double back[3] = {0.05, 0.12, 0.30}, front[3] = {0.55, 1.0, 0.85};
  pal.Ramp(1, 13, back, front);
  pal.Set(14, 1.0, 0.75, 0.35);
  pal.Set(15, 1.0, 1.0, 0.9);
  const int meridians = 24, frameCount = 15;
  const double stepAngle = 2 * Pi / meridians;
  struct Dot {
    V3 p;
    bool ring;
  };
  std::vector<Canvas> frames;
  for (int f = 0; f < frameCount; ++f) {
    Canvas c(W, H, 0);
    // Over the loop the globe turns 15 degrees, one meridian step. The ring turns back by half of
    // that, 7.5 degrees, exactly the spacing of its 48 dots, so both close together.
    double spin = stepAngle * f / frameCount;
    std::vector<Dot> dots;
    for (int m = 0; m < meridians; ++m) {
      double lon = m * stepAngle + spin;
      // Latitudes run from -75 to 75 degrees; each pole is added once below, as 24 meridians would
      // stack 24 dots there.
      for (int l = -5; l <= 5; ++l) {
        double lat = l * Pi / 12;
        dots.push_back({{Cos(lat) * Sin(lon), Sin(lat), Cos(lat) * Cos(lon)}, false});
      }
    }
    dots.push_back({{0, 1, 0}, false});
    dots.push_back({{0, -1, 0}, false});
    for (int m = 0; m < 48; ++m) {
      double a = m * stepAngle / 2 - spin * 0.5;
      dots.push_back({{1.6 * Sin(a), 0, 1.6 * Cos(a)}, true});
    }
    std::vector<std::pair<double, int>> order;
    std::vector<V3> view;
    for (size_t i = 0; i < dots.size(); ++i) {
      V3 p = RotX(RotY(dots[i].p, 0.3), -0.42);
      view.push_back(p);
      // Keeps the index beside the depth, because sorting reorders this list while dots and view
      // stay in building order.
      order.push_back({p.z, int(i)});
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
    for (const auto& [z, i] : order) {
      V3 p = view[i];
      // Points lie within 1.6 of the centre, so the divisor is at least 2.6.
      double q = 300.0 / (p.z + 4.2);
      double x = 160 + p.x * q * 1.0, y = 100 - p.y * q;
      // Nearness from 0 at z = 1.6 to 1 at z = -1.6. Globe dots reach only z of about 1 either
      // way, so they use colours 3 to 11.
      double depth = Clamp((1.6 - z) / 3.2, 0, 1);
      if (dots[i].ring)
        c.Disc(x, y, 1.0 + depth * 1.4, uint8_t(depth > 0.5 ? 15 : 14));
      else
        c.Disc(x, y, 1.0 + depth * 1.6, uint8_t(1 + std::clamp(int(depth * 13), 0, 12)));
    }
    frames.push_back(std::move(c));
  }
  return Finish(pal, frames);
}

// Entry 14: a shaded cube spinning about its long diagonal; a third of a turn
// brings it back to itself.
std::vector<uint8_t> MakeSpinningCube() {
  Palette16 pal;
  pal.Set(0, 0.02, 0.02, 0.06);
  pal.Set(1, 0.05, 0.04, 0.12);
  pal.Set(2, 0.09, 0.06, 0.18);
  pal.Set(3, 0.01, 0.0, 0.02);
  const double dark[3] = {0.30, 0.10, 0.04}, lit[3] = {1.0, 0.92, 0.62};
  pal.Ramp(4, 12, dark, lit);
  Canvas background(W, H, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double dx = x - 160, dy = y - 100, r = std::sqrt(dx * dx + dy * dy) / 190.0;
      // A glow of three entries, dithered from 2 at the centre to 0 at a distance of 190 pixels.
      double v = Clamp(1 - r, 0, 1) * 2;
      int i = int(v);
      if (v - i > Bayer(x, y) && i < 2) ++i;
      background.Put(x, y, uint8_t(i));
    }
  const double s3 = 1.0 / std::sqrt(3.0);
  const V3 axis = {s3, s3, s3};
  const V3 light = {-0.4, -0.6, -0.69};
  const int frameCount = 60;
  std::vector<Canvas> frames;
  for (int f = 0; f < frameCount; ++f) {
    Canvas c = background;
    // A third of a turn about the diagonal carries the x, y and z axes into one another, so the
    // corners land on corners.
    double t = 2 * Pi / 3 * f / frameCount;
    double ct = Cos(t), st = Sin(t);
    auto transform = [&](V3 p) {
      // Rodrigues' rotation about the diagonal, then tip the diagonal upright
      // and lean it towards the viewer.
      double d = p.x * axis.x + p.y * axis.y + p.z * axis.z;
      // The cross product of axis and point gives the sideways part of the turn; the part along
      // the axis, d, is left unchanged.
      V3 cr = {axis.y * p.z - axis.z * p.y, axis.z * p.x - axis.x * p.z, axis.x * p.y - axis.y * p.x};
      V3 r = {p.x * ct + cr.x * st + axis.x * d * (1 - ct), p.y * ct + cr.y * st + axis.y * d * (1 - ct),
              p.z * ct + cr.z * st + axis.z * d * (1 - ct)};
      // Takes the diagonal to (0, 0.577, 0.816); the next turn then brings it to (0, 1, 0). The
      // order matters, since the second angle fits only a diagonal already at x = 0.
      r = RotY(r, -Pi / 4);
      r = RotX(r, -0.9553166181245093);  // diagonal onto the y axis
      return RotX(r, 0.45);
    };
    V3 v[8];
    for (int i = 0; i < 8; ++i) v[i] = transform({i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0});
    // Corners follow the outline, so neighbours in a row share an edge. The normal relies on this
    // by using corners 1 and 3 as the two neighbours of corner 0, and so does the polygon fill.
    static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& face : faces) {
      V3 a = v[face[0]], b = v[face[1]], d = v[face[3]];
      V3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {d.x - a.x, d.y - a.y, d.z - a.z};
      V3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
      double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      n = {n.x / len, n.y / len, n.z / len};
      double cx = 0, cy = 0, cz = 0;
      for (int k = 0; k < 4; ++k) {
        cx += v[face[k]].x / 4;
        cy += v[face[k]].y / 4;
        cz += v[face[k]].z / 4;
      }
      // Outward normal: away from the centre.
      if (n.x * cx + n.y * cy + n.z * cz < 0) n = {-n.x, -n.y, -n.z};
      // The viewer sits at z = -5. Faces turned away from it are skipped, and since a cube is
      // convex the remaining ones do not overlap, so no depth sort is needed.
      V3 eye = {-cx, -cy, -5.0 - cz};
      if (n.x * eye.x + n.y * eye.y + n.z * eye.z <= 0) continue;
      double lambert = Clamp(n.x * light.x + n.y * light.y + n.z * light.z, 0, 1);
      double level = Clamp((0.15 + 0.85 * lambert) * 11, 0, 11);
      // The whole part picks an entry and the fraction dithers towards the next. An unlit face has
      // level 1.65, so shade 1 mixed 0.65 with shade 2. At level 11 the cap gives shade 10 with
      // mix 1, which fills with entry 15 and does not run past the palette.
      int shade = std::min(10, int(level));
      double xs[4], ys[4];
      for (int k = 0; k < 4; ++k) {
        double q = 200.0 / (v[face[k]].z + 5.0);
        xs[k] = 160 + v[face[k]].x * q;
        ys[k] = 100 + v[face[k]].y * q;
      }
      c.Polygon(xs, ys, 4, uint8_t(4 + shade), uint8_t(5 + shade), level - shade);
      // Outlines follow the fill, which would otherwise cover their inner half.
      for (int k = 0; k < 4; ++k) c.ThickLine(xs[k], ys[k], xs[(k + 1) % 4], ys[(k + 1) % 4], 0.7, 3);
    }
    frames.push_back(std::move(c));
  }
  return Finish(pal, frames);
}

}  // namespace demo
