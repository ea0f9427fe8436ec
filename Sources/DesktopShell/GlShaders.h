#pragma once
// The GL compositor's shader programs: pictures placed by instanced quads, colour dodge against a copy
// of the backdrop, and the finished frame faded onto the window.

#include <epoxy/gl.h>

#include <string>

namespace glc {

constexpr int kUnits = 16;  // textures one draw call may sample (GL 3.3 offers at least 16)
// A colour-dodged draw samples one picture (two in a cross-fade) and what lies beneath.
constexpr int kDodgeUnits = 2;

// A quad's unit field: the texture unit it samples, with flags the fragment shader tests. The shaders
// are built with these values.
constexpr int kUnitIndex = 255;  // the unit
constexpr int kUnitBox = 256;    // drawn much smaller: averaged over the pixel's footprint
constexpr int kUnitCut = 512;    // cut at its rect, sampling the edge texels up to it
static_assert(kUnits - 1 <= kUnitIndex && (kUnitIndex & kUnitBox) == 0 && (kUnitIndex & kUnitCut) == 0 &&
              kUnitBox != kUnitCut);

// Places each quad from its instance's corners (see Instance in GlBatcher.h).
extern const char* const kQuadVertex;
extern const char* const kPresentVertex;
extern const char* const kPresentFragment;

// Pictures sampled from `units` textures, on atlas pages or not, averaged over the footprint (box) or
// not; `broken` adds a line that does not compile (tests of the fallback).
std::string quadFragment(bool atlas, bool box, int units, bool broken);
// Colour dodge of a picture onto the backdrop copy bound at unit kDodgeUnits.
std::string dodgeFragment(bool atlas);

// A linked program, or 0 with the reason in `why`.
GLuint link(const std::string& vertex, const std::string& fragment, std::string& why);

}  // namespace glc
