// Prints the Desktop icon layout as this session's icon manager keeps it, or the error that kept it
// from being read. Usage:
//   desk-icons [--source auto|desktop-icons|nemo|caja|xfdesktop|pcmanfm|pcmanfm-qt|plasma|flashback|budgie|file]
//              [--desktop DIR] [--config DIR] [--workarea WxH[+X+Y]] [--dpi N] [--profile NAME]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Finder/BudgieIconSource.h"
#include "Finder/FinderIcons.h"
#include "Finder/FlashbackIconSource.h"
#include "Finder/GvfsIconSource.h"
#include "Finder/KeyFileIconSource.h"
#include "Finder/LayoutFileSource.h"
#include "Finder/PcmanfmQtIconSource.h"
#include "Finder/PlasmaIconSource.h"
#include "Finder/SessionIcons.h"
#include "Finder/XfdesktopYamlIconSource.h"

namespace {

// Prints the synopsis to standard error and returns 2, which main passes straight out as its exit
// status, so a bad command line (2) can be told from a layout that could not be read (1).
int usage() {
    std::fprintf(stderr, "usage: desk-icons [--source auto|desktop-icons|nemo|caja|xfdesktop|pcmanfm|pcmanfm-qt|plasma|flashback|budgie|file] "
                         "[--desktop DIR] [--config DIR] [--workarea WxH[+X+Y]] [--dpi N] [--profile NAME]\n");
    return 2;
}

}  // namespace

// Starts from the session SessionIcons::current() reports and lets each option overwrite one part
// of it; then it builds exactly one layout source from --source, reads it through FinderIcons and
// prints either the layout or the error.
int main(int argc, char** argv) {
    std::string profile = "default";
    std::string kind = "auto";
    SessionIcons::Session session = SessionIcons::current();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so a last argument with nothing after it gets usage before
        // it is even matched, whether it is a known flag or not.
        if (i + 1 >= argc) return usage();
        if (arg == "--source") kind = argv[++i];
        else if (arg == "--desktop") session.desktop = argv[++i];
        else if (arg == "--config") session.configHome = argv[++i];
        else if (arg == "--workarea") {
            double w = 0, h = 0, x = 0, y = 0;
            // sscanf counts the fields it filled: "800x600" gives 2 and leaves x and y at 0,
            // "800x600+10+20" gives 4, and "800x600+10" gives 3 and is refused.
            const int n = std::sscanf(argv[++i], "%lfx%lf+%lf+%lf", &w, &h, &x, &y);
            if (n != 2 && n != 4) return usage();
            // One monitor of that workarea, and the screen's.
            session.monitors = {{{0, 0, x + w, y + h}, {x, y, w, h}}};
            // Marks the only monitor in the list as the primary one.
            session.primary = 0;
            session.screenWorkarea = {x, y, w, h};
        }
        else if (arg == "--profile") profile = argv[++i];
        else if (arg == "--dpi") {
            // A value that does not parse, or is zero, negative or NaN, is refused; the !(dpi > 0)
            // form is false for NaN as well.
            if (std::sscanf(argv[++i], "%lf", &session.dpi) != 1 || !(session.dpi > 0)) return usage();
        }
        else return usage();
    }

    // Each branch below either sets this or returns usage, so it is set before it is used.
    std::shared_ptr<IconLayoutSource> source;
    // Both option sets are built whatever --source says; the three GVFS managers share the first,
    // and pcmanfm and the xfdesktop branch share the second.
    const GvfsIconSource::Options gvfs{session.desktop, session.configHome, 0, {session.primaryWorkarea().origin}, std::nullopt};
    const KeyFileIconSource::Options keys{session.configHome, "", {{0, 0}}, session.desktop, session.primaryWorkarea(), session.dpi};
    // "auto" leaves the pick to SessionIcons::choose, working from the session as the options left
    // it.
    if (kind == "auto") source = SessionIcons::choose(session);
    else if (kind == "desktop-icons") source = std::make_shared<GvfsIconSource>(GvfsIconSource::Manager::desktopIcons, gvfs);
    else if (kind == "nemo") source = std::make_shared<GvfsIconSource>(GvfsIconSource::Manager::nemo, gvfs);
    else if (kind == "caja") source = std::make_shared<GvfsIconSource>(GvfsIconSource::Manager::caja, gvfs);
    else if (kind == "xfdesktop") {
        // getenv gives null when HOME is unset; an empty string takes its place then.
        XfdesktopYamlIconSource::Options o{session.configHome, session.desktop, std::getenv("HOME") ? std::getenv("HOME") : "", {}};
        // The workarea is added only when its width is positive; otherwise the list stays empty.
        if (session.primaryWorkarea().size.width > 0) o.workareas.push_back(session.primaryWorkarea());
        // The YAML source is given a key-file source for the xfdesktop manager alongside its own
        // options.
        source = std::make_shared<XfdesktopYamlIconSource>(
            std::move(o), std::make_shared<KeyFileIconSource>(KeyFileIconSource::Manager::xfdesktop, keys));
    }
    else if (kind == "pcmanfm") source = std::make_shared<KeyFileIconSource>(KeyFileIconSource::Manager::pcmanfm, keys);
    else if (kind == "pcmanfm-qt")
        source = std::make_shared<PcmanfmQtIconSource>(PcmanfmQtIconSource::Options{
            session.configHome, session.configDirs, profile, session.desktop, session.primaryWorkarea(), session.dpi});
    else if (kind == "plasma")
        source = std::make_shared<PlasmaIconSource>(
            PlasmaIconSource::Options{session.configHome, session.desktop, session.primaryWorkarea(),
                                      session.monitors.empty() ? cg::Size{} : session.monitors.front().frame.size});
    else if (kind == "flashback")
        source = std::make_shared<FlashbackIconSource>(
            FlashbackIconSource::Options{session.desktop, session.configHome, {session.primaryWorkarea()}});
    else if (kind == "budgie")
        source = std::make_shared<BudgieIconSource>(
            BudgieIconSource::Options{session.desktop, std::getenv("HOME") ? std::getenv("HOME") : "", session.configHome, session.primaryWorkarea(), false});
    else if (kind == "file") source = std::make_shared<LayoutFileSource>(LayoutFileSource::pathIn(session.configHome));
    else return usage();

    // The name is printed before the read, so it shows even when the read fails.
    std::printf("source: %s\n", source->name().c_str());
    // The result holds either a DeskLayout or an error naming a source and a reason.
    const FinderResult r = FinderIcons(source).read();
    if (!r.ok()) {
        std::printf("error: source %s (%s)\n", r.error().source.c_str(), r.error().reason.c_str());
        // A failed read exits with 1; usage errors exit with 2.
        return 1;
    }
    const DeskLayout& l = r.value();
    std::printf("icons: %zu\n", l.centers.size());
    // One indented "(x, y)" line per icon centre, after a line giving the count.
    for (const cg::Point& p : l.centers) std::printf("  (%g, %g)\n", p.x, p.y);
    std::printf("iconSize: %g\ntextSize: %g\nlabelsRight: %s\n", l.iconSize, l.textSize,
                l.labelsRight ? "true" : "false");
    return 0;
}
