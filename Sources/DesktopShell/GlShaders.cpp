#include "DesktopShell/GlShaders.h"

#include <string>

namespace glc {

// Each quad is one instance drawn as a strip of four vertices, which the vertex shader places from its
// corners: (x0, y0), (x1, y0) and (x0, y1) as the CPU worked them out, (x1, y1) completing the
// parallelogram. Texture coordinates and the distances to a cut picture's edges are given at (x0, y0)
// and (x1, y1) and picked per corner.
const char* const kQuadVertex = R"(#version 330 core
layout(location = 0) in vec4 aCorners;  // (x0, y0), (x1, y0)
layout(location = 1) in vec4 aCornerUv;  // (x0, y1); u, v at (x0, y0)
layout(location = 2) in vec4 aUvAlpha;   // u, v at (x1, y1); opacity; cross-fade
layout(location = 3) in ivec2 aUnits;
layout(location = 4) in vec4 aEdges0;
layout(location = 5) in vec4 aEdges1;
layout(location = 6) in vec4 aRectA;
layout(location = 7) in vec4 aRectB;
uniform vec4 uTarget;
out vec2 vUv;
out float vAlpha;
out float vMix;
out vec4 vEdges;
flat out ivec2 vUnits;
flat out vec4 vRectA;
flat out vec4 vRectB;
void main() {
    bool right = (gl_VertexID & 1) != 0, far = (gl_VertexID & 2) != 0;
    vec2 p = right ? (far ? aCorners.zw + aCornerUv.xy - aCorners.xy : aCorners.zw) : (far ? aCornerUv.xy : aCorners.xy);
    gl_Position = vec4((p - uTarget.xy) / uTarget.zw * 2.0 - 1.0, 0.0, 1.0);
    vUv = vec2(right ? aUvAlpha.x : aCornerUv.z, far ? aUvAlpha.y : aCornerUv.w);
    vEdges = vec4(right ? aEdges1.x : aEdges0.x, far ? aEdges1.y : aEdges0.y, right ? aEdges1.z : aEdges0.z,
                  far ? aEdges1.w : aEdges0.w);
    vAlpha = aUvAlpha.z;
    vMix = aUvAlpha.w;
    vUnits = aUnits;
    vRectA = aRectA;
    vRectB = aRectB;
}
)";

// Premultiplied texels times the draw's opacity; a cross-fade adds the old picture at 1 − f to the new
// at f, saturating like plus-lighter.
const char* const kSampling = R"(
in vec2 vUv;
in float vAlpha;
in float vMix;
in vec4 vEdges;
flat in ivec2 vUnits;
flat in vec4 vRectA;
flat in vec4 vRectB;
// A picture at uv (0 to 1 across it), held by a texture of its own or by a place on an atlas page
// (`rect`, in the texture's coordinates), `texels` across. Past its edge it reads as transparent, as
// a texture clamped to a clear border would; a picture cut at its rect repeats its edge texels instead.
vec4 pictureAt(int i, vec4 rect, vec2 uv, bool cut) {
#if ATLAS
    vec2 texels = sizeOf(i) * rect.zw;
    if (cut) {
        uv = clamp(uv, 0.5 / texels, 1.0 - 0.5 / texels);
    } else if (any(lessThan(uv, -1.0 / texels)) || any(greaterThan(uv, 1.0 + 1.0 / texels))) {
        return vec4(0.0);
    }
    return pickAt(i, rect.xy + uv * rect.zw);
#else
    // Every picture in a texture of its own, whose border sampler reads transparent past the edge.
    if (cut) {
        vec2 texels = sizeOf(i);
        uv = clamp(uv, 0.5 / texels, 1.0 - 0.5 / texels);
    }
    return pickAt(i, uv);
#endif
}
// A picture drawn much smaller: the average of bilinear taps spread over the pixel's footprint, close
// to the area average of cg's "good" filter (which mipmaps only approximate).
vec4 pick(int unit, vec4 rect, vec2 footprint) {
    int i = unit & UNIT_INDEX;
    bool cut = (unit & UNIT_CUT) != 0;
#if !BOX
    return pictureAt(i, rect, vUv, cut);
#else
    if ((unit & UNIT_BOX) == 0) return pictureAt(i, rect, vUv, cut);
    vec2 texels = footprint * sizeOf(i) * rect.zw;
    ivec2 n = clamp(ivec2(ceil(texels - 0.01)), ivec2(1), ivec2(8));
    vec4 sum = vec4(0.0);
    for (int y = 0; y < n.y; ++y)
        for (int x = 0; x < n.x; ++x)
            sum += pictureAt(i, rect, vUv + ((vec2(x, y) + 0.5) / vec2(n) - 0.5) * footprint, cut);
    return sum / float(n.x * n.y);
#endif
}
// The picture's texels before the draw's opacity.
vec4 sampled() {
#if BOX
    vec2 footprint = abs(dFdx(vUv)) + abs(dFdy(vUv));
#else
    vec2 footprint = vec2(0.0);
#endif
    vec4 c = pick(vUnits.x, vRectA, footprint);
    if (vMix >= 0.0) c = min(c * vMix + pick(vUnits.y, vRectB, footprint) * (1.0 - vMix), vec4(1.0));
    // A picture cut at its rect: the share of the pixel inside it (distances in device pixels from
    // the left, bottom, right and top edges, positive inside).
    vec4 e = clamp(vEdges + 0.5, 0.0, 1.0);
    return c * (max(e.x + e.z - 1.0, 0.0) * max(e.y + e.w - 1.0, 0.0));
}
vec4 source() { return sampled() * vAlpha; }
)";

// The texture lookups of a program that samples `units` textures: sampler arrays may only be
// indexed by constants in GLSL 3.30.
static std::string unitLookups(int units) {
    std::string s = "uniform sampler2D uTex[" + std::to_string(units) + "];\n";
    s += "vec4 pickAt(int i, vec2 uv) {\n    switch (i) {\n";
    for (int i = 0; i + 1 < units; ++i)
        s += "    case " + std::to_string(i) + ": return texture(uTex[" + std::to_string(i) + "], uv);\n";
    s += "    default: return texture(uTex[" + std::to_string(units - 1) + "], uv);\n    }\n}\n";
    s += "vec2 sizeOf(int i) {\n    switch (i) {\n";
    for (int i = 0; i + 1 < units; ++i)
        s += "    case " + std::to_string(i) + ": return vec2(textureSize(uTex[" + std::to_string(i) + "], 0));\n";
    s += "    default: return vec2(textureSize(uTex[" + std::to_string(units - 1) + "], 0));\n    }\n}\n";
    return s;
}

const char* const kQuadFragment = R"(
out vec4 oColor;
void main() { oColor = source(); }
)";

// Colour dodge in pixman's 8-bit arithmetic, which the Cairo back end uses: the dodge divides by
// (αs − s), so rounding the source as pixman does (sampled, then times the opacity) matters where
// that difference is small.
const char* const kDodgeFragment = R"(
uniform sampler2D uBackdrop;
uniform ivec2 uBackdropOrigin;
out vec4 oColor;
int divOne(int t) { t += 128; return (t + (t >> 8)) >> 8; }
int blend(int d, int ad, int s, int as) {
    if (d == 0) return 0;
    if (as * d >= ad * (as - s) || as - s == 0) return ad * as;
    return as * ((d * as) / (as - s));
}
void main() {
    ivec4 s = ivec4(floor(sampled() * 255.0 + 0.5));
    int m = int(floor(vAlpha * 255.0 + 0.5));
    s = ivec4(divOne(s.r * m), divOne(s.g * m), divOne(s.b * m), divOne(s.a * m));
    ivec4 d = ivec4(floor(texelFetch(uBackdrop, ivec2(gl_FragCoord.xy) - uBackdropOrigin, 0) * 255.0 + 0.5));
    int sa = s.a, da = d.a;
    ivec4 r;
    r.a = da * 255 + sa * 255 - sa * da;
    r.r = (255 - sa) * d.r + (255 - da) * s.r + blend(d.r, da, s.r, sa);
    r.g = (255 - sa) * d.g + (255 - da) * s.g + blend(d.g, da, s.g, sa);
    r.b = (255 - sa) * d.b + (255 - da) * s.b + blend(d.b, da, s.b, sa);
    r = clamp(r, 0, 255 * 255);
    oColor = vec4(divOne(r.r), divOne(r.g), divOne(r.b), divOne(r.a)) / 255.0;
}
)";

// The finished frame onto the window, faded over black.
const char* const kPresentVertex = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2((gl_VertexID & 1) != 0 ? 1.0 : 0.0, (gl_VertexID & 2) != 0 ? 1.0 : 0.0);
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
const char* const kPresentFragment = R"(#version 330 core
uniform sampler2D uFrame;
uniform float uAlpha;
in vec2 vUv;
out vec4 oColor;
void main() { oColor = vec4(texture(uFrame, vUv).rgb * uAlpha, 1.0); }
)";

namespace {

// The bits of a quad's unit field, as the shaders read them.
std::string unitDefines() {
    return "#define UNIT_INDEX " + std::to_string(kUnitIndex) + "\n#define UNIT_BOX " + std::to_string(kUnitBox) +
           "\n#define UNIT_CUT " + std::to_string(kUnitCut) + "\n";
}

std::string header(bool atlas, bool box) {
    return std::string("#version 330 core\n#define ATLAS ") + (atlas ? "1" : "0") + "\n" + unitDefines() +
           "#define BOX " + (box ? "1" : "0") + "\n";
}

}  // namespace

std::string quadFragment(bool atlas, bool box, int units, bool broken) {
    return header(atlas, box) + unitLookups(units) + kSampling + (broken ? "this is not GLSL;\n" : "") + kQuadFragment;
}

std::string dodgeFragment(bool atlas) {
    return header(atlas, true) + unitLookups(kDodgeUnits) + kSampling + kDodgeFragment;
}

static GLuint compile(GLenum kind, const std::string& source, std::string& why) {
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        why = std::string("a shader did not compile: ") + log;
        for (char& c : why)
            if (c == '\n') c = ' ';
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint link(const std::string& vertex, const std::string& fragment, std::string& why) {
    GLuint v = compile(GL_VERTEX_SHADER, vertex, why);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fragment, why);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Detached, the shaders go with their compiled source: the linked program keeps what it needs.
    glDetachShader(p, v);
    glDetachShader(p, f);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        why = "a shader program did not link";
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

}  // namespace glc
