#pragma once
// Which OpenGL renderer the display offers, asked of a child process. Opening EGL maps the driver for the
// life of the process (with Mesa's software rasteriser, LLVM and all: some 60 MiB), so where the answer
// is a software rasteriser the program composites with Cairo and never loads it.

#include <optional>
#include <string>

namespace glc {

// The argument the program's own binary is run with to answer (see answerProbe).
inline constexpr const char* kProbeArgument = "--probe-opengl";

struct ProbeAnswer {
    bool opened = false;  // an OpenGL context was made
    std::string text;     // GL_RENDERER when opened, else why not
};

// Set by the program, whose binary answers kProbeArgument; elsewhere (a test's binary) nothing is asked.
void setProbeAnswered(bool answered);
bool probeAnswered();

// Runs the program's own binary on the default GDK display's platform and display, and reads its answer;
// nothing when the child cannot be run or does not answer within `seconds` (the caller then opens
// OpenGL itself, as it would without the probe).
std::optional<ProbeAnswer> probeInChild(double seconds);

// The child's side: `platform` ("x11" or "wayland") and the display's name; writes one line to standard
// output, "renderer NAME" or "none WHY", and returns the exit status.
int answerProbe(const std::string& platform, const std::string& display);

// The answer as the child writes it, and back; nothing for a line that is neither.
std::string formatAnswer(const ProbeAnswer& answer);
std::optional<ProbeAnswer> parseAnswer(const std::string& line);

}  // namespace glc
