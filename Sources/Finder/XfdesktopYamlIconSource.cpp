#include "Finder/XfdesktopYamlIconSource.h"

#include <gio/gio.h>
#include <yaml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "Files/Files.h"
#include "Finder/DeskLayout.h"
#include "Finder/GioWatch.h"
#include "Finder/SettingsLookup.h"
#include "Finder/XfconfChannel.h"

namespace fs = std::filesystem;

namespace {

// xfdesktop 4.20's slots, measured on its screenshots at icon sizes 24 to 128: 1.9 icon widths of room for
// the label, 6 points of padding around, at least 8 points of margin at the workarea's edges.
constexpr double textProportion = 1.9, slotPadding = 6, minMargin = 8;
// Some kilobytes for a Desktop of a hundred icons; a file thousands of times that is not xfdesktop's.
constexpr std::size_t maxFileBytes = 8u << 20;
// The file is six levels deep; anything far deeper is not worth the reader's memory.
constexpr int maxDepth = 32;
// X11 screens end at 32767 points.
constexpr long maxCoordinate = 32767;

using Step = Result<void, std::string>;

// libyaml's events, one at a time, so that a hostile file costs no more memory than the places it holds.
class Events {
public:
    explicit Events(const std::string& text) {
        ready_ = yaml_parser_initialize(&parser_) != 0;
        if (ready_)
            yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~Events() {
        if (held_) yaml_event_delete(&event_);
        if (ready_) yaml_parser_delete(&parser_);
    }
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // Moves to the next event; an error when the text is not YAML.
    Step next() {
        if (held_) yaml_event_delete(&event_);
        held_ = false;
        if (!ready_) return std::string("the YAML reader could not start");
        if (!yaml_parser_parse(&parser_, &event_)) {
            const std::string problem = parser_.problem ? parser_.problem : "not YAML";
            return "line " + std::to_string(parser_.problem_mark.line + 1) + ": " + problem;
        }
        held_ = true;
        // xfdesktop refuses aliases; refused here too, so no node is ever read twice.
        if (event_.type == YAML_ALIAS_EVENT) return fail("aliases are not allowed");
        return {};
    }
    yaml_event_type_t type() const { return event_.type; }
    bool scalar() const { return event_.type == YAML_SCALAR_EVENT; }
    std::string text() const {
        return std::string(reinterpret_cast<const char*>(event_.data.scalar.value), event_.data.scalar.length);
    }
    // Numbers are written plain; xfdesktop takes a quoted one for a string and refuses it.
    bool plain() const {
        return event_.data.scalar.style == YAML_PLAIN_SCALAR_STYLE || event_.data.scalar.style == YAML_LITERAL_SCALAR_STYLE;
    }
    std::string fail(const std::string& what) const {
        return "line " + std::to_string(event_.start_mark.line + 1) + ": " + what;
    }

private:
    yaml_parser_t parser_{};
    yaml_event_t event_{};
    bool ready_ = false, held_ = false;
};

// A whole number as xfdesktop writes one: digits, a minus sign before them at most.
std::optional<long> wholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    const size_t digits = text[0] == '-' ? 1 : 0;
    if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) return std::nullopt;
    return std::strtol(text.c_str(), nullptr, 10);
}

class Parser {
public:
    explicit Parser(const std::string& text) : events_(text) {}

    Result<std::vector<XfdesktopYamlIconSource::Config>, std::string> run() {
        std::vector<XfdesktopYamlIconSource::Config> configs;
        VM_TRY(events_.next());  // the stream's start
        for (;;) {
            VM_TRY(events_.next());
            if (events_.type() == YAML_STREAM_END_EVENT) return configs;
            if (events_.type() != YAML_DOCUMENT_START_EVENT) return events_.fail("expected a document");
            VM_TRY(events_.next());
            // Each document adds its configs, as xfdesktop reads them.
            VM_TRY(mapping("the file", [&](const std::string& key) -> Step {
                if (key != "configs") return skip();
                return sequence("configs", [&]() -> Step {
                    XfdesktopYamlIconSource::Config c;
                    VM_TRY(config(c));
                    configs.push_back(std::move(c));
                    return {};
                });
            }));
            VM_TRY(events_.next());
            if (events_.type() != YAML_DOCUMENT_END_EVENT) return events_.fail("expected the document's end");
        }
    }

private:
    Step config(XfdesktopYamlIconSource::Config& c) {
        bool level = false;
        VM_TRY(mapping("a config", [&](const std::string& key) -> Step {
            if (key == "level") {
                level = true;
                return integer("level", c.level);
            }
            if (key == "monitors")
                return sequence("monitors", [&]() -> Step {
                    XfdesktopYamlIconSource::Monitor m;
                    VM_TRY(monitor(m));
                    c.monitors.push_back(std::move(m));
                    return {};
                });
            if (key == "icons") return icons(c.icons);
            return skip();
        }));
        if (!level) return events_.fail("a config without its level");
        return {};
    }

    Step monitor(XfdesktopYamlIconSource::Monitor& m) {
        bool id = false, name = false;
        int sides = 0;
        VM_TRY(mapping("a monitor", [&](const std::string& key) -> Step {
            if (key == "id") {
                id = true;
                return string("id", m.id);
            }
            if (key == "display_name") {
                VM_TRY(string("display_name", m.name));
                name = !m.name.empty();
                return {};
            }
            if (key != "geometry") return skip();
            return mapping("geometry", [&](const std::string& side) -> Step {
                long v = 0;
                double* to = side == "x" ? &m.geometry.origin.x : side == "y" ? &m.geometry.origin.y
                             : side == "width" ? &m.geometry.size.width : side == "height" ? &m.geometry.size.height
                                                                                           : nullptr;
                if (!to) return skip();
                VM_TRY(integer(side.c_str(), v));
                *to = static_cast<double>(v);
                sides |= side == "x" ? 1 : side == "y" ? 2 : side == "width" ? 4 : 8;
                return {};
            });
        }));
        if (!id || !name || sides != 15) return events_.fail("a monitor without its id, name or geometry");
        return {};
    }

    Step icons(std::vector<XfdesktopYamlIconSource::Icon>& out) {
        return mapping("icons", [&](const std::string& id) -> Step {
            XfdesktopYamlIconSource::Icon icon{id, 0, 0};
            bool row = false, col = false;
            VM_TRY(mapping("an icon", [&](const std::string& key) -> Step {
                if (key == "row") {
                    row = true;
                    return integer("row", icon.row);
                }
                if (key == "col") {
                    col = true;
                    return integer("col", icon.col);
                }
                return skip();
            }));
            if (!row || !col) return events_.fail("the icon " + id + " without its row and col");
            out.push_back(std::move(icon));
            return {};
        });
    }

    // Reads the mapping whose start is the current event, handing each key to `value`, which reads the
    // value from its first event on.
    template <class F>
    Step mapping(const std::string& what, F&& value) {
        if (events_.type() != YAML_MAPPING_START_EVENT) return events_.fail(what + " is not a mapping");
        if (++depth_ > maxDepth) return events_.fail("nested too deep");
        for (;;) {
            VM_TRY(events_.next());
            if (events_.type() == YAML_MAPPING_END_EVENT) break;
            if (!events_.scalar()) return events_.fail("a key in " + what + " that is not a word");
            const std::string key = events_.text();
            VM_TRY(events_.next());
            VM_TRY(value(key));
        }
        --depth_;
        return {};
    }

    template <class F>
    Step sequence(const std::string& what, F&& item) {
        if (events_.type() != YAML_SEQUENCE_START_EVENT) return events_.fail(what + " is not a list");
        if (++depth_ > maxDepth) return events_.fail("nested too deep");
        for (;;) {
            VM_TRY(events_.next());
            if (events_.type() == YAML_SEQUENCE_END_EVENT) break;
            VM_TRY(item());
        }
        --depth_;
        return {};
    }

    // Passes over the value whose first event is the current one, however it is built.
    Step skip() {
        int open = 0;
        for (;;) {
            switch (events_.type()) {
            case YAML_MAPPING_START_EVENT:
            case YAML_SEQUENCE_START_EVENT:
                if (++open + depth_ > maxDepth) return events_.fail("nested too deep");
                break;
            case YAML_MAPPING_END_EVENT:
            case YAML_SEQUENCE_END_EVENT: --open; break;
            default: break;
            }
            if (open == 0) return {};
            VM_TRY(events_.next());
        }
    }

    Step integer(const char* key, long& out) {
        const auto v = events_.scalar() && events_.plain() ? wholeNumber(events_.text()) : std::nullopt;
        if (!v) return events_.fail(std::string(key) + " is not a whole number");
        out = *v;
        return {};
    }

    Step string(const char* key, std::string& out) {
        if (!events_.scalar()) return events_.fail(std::string(key) + " is not a string");
        out = events_.text();
        return {};
    }

    Events events_;
    int depth_ = 0;
};

bool sane(const cg::Rect& r) {
    return r.size.width > 0 && r.size.height > 0 && r.size.width <= maxCoordinate && r.size.height <= maxCoordinate &&
           std::fabs(r.origin.x) <= maxCoordinate && std::fabs(r.origin.y) <= maxCoordinate;
}

bool holds(const cg::Rect& outer, const cg::Rect& inner) {
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

bool isRcFile(const std::string& n) {
    return n.rfind("icons.screen", 0) == 0 && n.size() > 3 && n.compare(n.size() - 3, 3, ".rc") == 0;
}

// The YAML file of a screen: "icons.screen0.yaml".
bool isYamlFile(const std::string& n) {
    const std::string head = "icons.screen", tail = ".yaml";
    if (n.size() <= head.size() + tail.size() || n.rfind(head, 0) != 0 ||
        n.compare(n.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string screen = n.substr(head.size(), n.size() - head.size() - tail.size());
    return screen.find_first_not_of("0123456789") == std::string::npos;
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

struct XfdesktopYamlIconSource::VolumeList {
    std::mutex mutex;
    std::vector<std::string> ids;

    void refresh() {
        std::vector<std::string> now = currentVolumes();
        const std::lock_guard<std::mutex> lock(mutex);
        ids = std::move(now);
    }
    std::vector<std::string> get() {
        const std::lock_guard<std::mutex> lock(mutex);
        return ids;
    }
};

XfdesktopYamlIconSource::XfdesktopYamlIconSource(Options options, std::shared_ptr<IconLayoutSource> older)
    : options_(std::move(options)), older_(std::move(older)), volumes_(std::make_shared<VolumeList>()) {
    if (!options_.volumes) volumes_->refresh();
}

std::string XfdesktopYamlIconSource::name() const { return "xfdesktop icon file"; }

FinderError XfdesktopYamlIconSource::failure(std::string reason) const {
    return FinderError{name(), name() + ": " + std::move(reason)};
}

Result<std::vector<XfdesktopYamlIconSource::Config>, std::string> XfdesktopYamlIconSource::parse(const std::string& text) {
    return Parser(text).run();
}

std::vector<XfdesktopYamlIconSource::Use> XfdesktopYamlIconSource::assign(const std::vector<Config>& configs,
                                                                          const std::vector<cg::Rect>& workareas) {
    std::vector<Use> out;
    std::set<const Config*> taken;
    for (size_t i = 0; i < workareas.size(); ++i) {
        const long level = static_cast<long>(std::min<size_t>(i, 2));
        const Config* best = nullptr;
        for (const Config& c : configs) {
            if (taken.count(&c)) continue;
            const bool used = std::any_of(c.monitors.begin(), c.monitors.end(), [&](const Monitor& m) {
                return sane(m.geometry) && holds(m.geometry, workareas[i]);
            });
            if (used && (!best || std::labs(c.level - level) < std::labs(best->level - level))) best = &c;
        }
        if (best) {
            taken.insert(best);
            out.push_back({best, workareas[i]});
        }
    }
    if (!out.empty()) return out;
    // No monitor known, or none any config was used on: the primary's config, as the file gives its monitor.
    const Config* lowest = nullptr;
    const Monitor* monitor = nullptr;
    for (const Config& c : configs) {
        const auto m = std::find_if(c.monitors.begin(), c.monitors.end(), [](const Monitor& m) { return sane(m.geometry); });
        if (m != c.monitors.end() && (!lowest || c.level < lowest->level)) {
            lowest = &c;
            monitor = &*m;
        }
    }
    if (lowest) out.push_back({lowest, monitor->geometry});
    return out;
}

XfdesktopYamlIconSource::Grid XfdesktopYamlIconSource::grid(cg::Size workarea, double icon) {
    Grid g;
    g.slot = textProportion * icon + 2 * slotPadding;
    // One axis as xfdesktop computes it, in its whole numbers: the count of slots, then the space left
    // over shared between them, then what remains of it split between the two edges.
    auto axis = [&](double extent, int& count, int& spacing, int& margin) {
        count = std::max(0, static_cast<int>((extent - 2 * minMargin) / g.slot));
        const int rest = static_cast<int>(extent - count * g.slot);
        spacing = count > 1 ? (rest - 2 * static_cast<int>(minMargin)) / (count - 1) : 1;
        margin = (rest - (count - 1) * spacing) / 2;
    };
    axis(workarea.width, g.columns, g.xSpacing, g.xMargin);
    axis(workarea.height, g.rows, g.ySpacing, g.yMargin);
    return g;
}

cg::Point XfdesktopYamlIconSource::Grid::center(long row, long col, double icon) const {
    const double c = static_cast<double>(col), r = static_cast<double>(row);
    // The slot's corner and the icon inside it land on whole points.
    const double left = std::trunc(xMargin + c * slot + c * xSpacing) + std::trunc((slot - icon) / 2);
    const double top = std::trunc(yMargin + r * slot + r * ySpacing) + slotPadding;
    return {left + icon / 2, top + icon / 2};
}

std::vector<std::string> XfdesktopYamlIconSource::currentVolumes() {
    std::vector<std::string> out;
    auto add = [&](char* id) {
        if (id && *id) out.emplace_back(id);
        g_free(id);
    };
    GVolumeMonitor* monitor = g_volume_monitor_get();
    GList* volumes = g_volume_monitor_get_volumes(monitor);
    for (GList* l = volumes; l; l = l->next) {
        add(g_volume_get_identifier(G_VOLUME(l->data), G_VOLUME_IDENTIFIER_KIND_UUID));
        add(g_volume_get_name(G_VOLUME(l->data)));
    }
    g_list_free_full(volumes, g_object_unref);
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    for (GList* l = mounts; l; l = l->next) {
        GMount* mount = G_MOUNT(l->data);
        add(g_mount_get_uuid(mount));
        add(g_mount_get_name(mount));
        // The mount's root: a path where it has one, else its URI.
        if (GFile* root = g_mount_get_root(mount)) {
            char* path = g_file_get_path(root);
            add(path ? path : g_file_get_uri(root));
            g_object_unref(root);
        }
    }
    g_list_free_full(mounts, g_object_unref);
    g_object_unref(monitor);
    return out;
}

std::optional<std::string> XfdesktopYamlIconSource::yamlFile() const {
    const fs::path dir = options_.configHome + "/xfce4/desktop";
    std::error_code ec;
    std::optional<fs::path> yaml;
    fs::file_time_type yamlTime{}, rcTime{};
    bool rc = false;
    // increment(ec), not ++: xfdesktop renames its new file into place while the folder is listed.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        const std::string n = e.path().filename().string();
        std::error_code bad;
        const auto t = e.last_write_time(bad);  // a link's target's time: 4.18 points a link at its file
        if (bad || !e.is_regular_file(bad)) continue;
        if (isRcFile(n)) {
            rcTime = rc ? std::max(rcTime, t) : t;
            rc = true;
        } else if (isYamlFile(n)) {
            // The first screen's, the only one an X display has these days; another screen's when it is all.
            const bool first = n == "icons.screen0.yaml";
            if (!yaml || first || (yaml->filename() != "icons.screen0.yaml" && t > yamlTime)) {
                yaml = e.path();
                yamlTime = t;
            }
        }
    }
    // xfdesktop 4.18 running after 4.20 writes its own file again; 4.20 only ever reads that one.
    if (!yaml || (rc && rcTime > yamlTime)) return std::nullopt;
    return yaml->string();
}

FinderResult XfdesktopYamlIconSource::layout() {
    const auto file = yamlFile();
    if (!file) {
        if (older_) {
            FinderResult r = older_->layout();
            if (r.ok()) return r;
        }
        return failure("no icons.screen0.yaml nor icons.screen<n>-<width>x<height>.rc in " + options_.configHome +
                       "/xfce4/desktop");
    }
    const auto text = files::readRegular(*file, maxFileBytes);
    if (!text) return failure(*file + ": " + text.error().why);
    const auto configs = parse(*text);
    if (!configs) return failure(*file + ": " + configs.error());

    const std::string settingsFile = options_.configHome + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml";
    const auto settings = XfconfChannel::read(settingsFile);
    auto flag = [&](const char* property, bool otherwise) {
        const auto v = XfconfChannel::value(settings, property);
        return v ? *v == "true" : otherwise;
    };
    DeskLayout out;
    out.iconSize = 48;
    if (const auto text = XfconfChannel::value(settings, "/desktop-icons/icon-size"))
        if (const auto v = SettingsLookup::sizeIn(*text, DeskLayout::minIconSize, DeskLayout::maxIconSize, settingsFile,
                                                  "/desktop-icons/icon-size"))
            out.iconSize = *v;
    if (flag("/desktop-icons/use-custom-font-size", false))
        if (const auto text = XfconfChannel::value(settings, "/desktop-icons/font-size"))
            if (const auto v = SettingsLookup::sizeIn(*text, DeskLayout::minTextSize, DeskLayout::maxTextSize,
                                                      settingsFile, "/desktop-icons/font-size"))
                out.textSize = *v;

    const std::vector<Use> uses = assign(configs.value(), options_.workareas);
    if (uses.empty()) return failure(*file + ": no config for any monitor");

    // An icon kept in several configs in use shows where the one of the highest level puts it.
    struct Place {
        long level, row, col;
        size_t use;
    };
    std::map<std::string, Place> places;
    for (size_t u = 0; u < uses.size(); ++u)
        for (const Icon& icon : uses[u].config->icons) {
            const auto it = places.find(icon.id);
            if (it == places.end() || it->second.level < uses[u].config->level)
                places[icon.id] = {uses[u].config->level, icon.row, icon.col, u};
        }

    // Which of the kept places are icons xfdesktop shows now: it keeps the places of files that are gone,
    // of volumes taken out and of its own icons switched off, for when they come back.
    const std::string home = withoutTrailingSlash(options_.home), desktop = withoutTrailingSlash(options_.desktop);
    std::optional<std::set<std::string>> volumes;
    auto shown = [&](const std::string& id) {
        if (id.empty()) return false;
        if (id[0] == '/') {
            const std::string path = withoutTrailingSlash(id);
            if (!home.empty() && path == home) return flag("/desktop-icons/file-icons/show-home", true);
            if (path == "/") return flag("/desktop-icons/file-icons/show-filesystem", true);
            const fs::path p(path);
            if (p.filename().string().rfind('.', 0) == 0 && p.parent_path().string() == desktop &&
                !flag("/desktop-icons/show-hidden-files", false))
                return false;
            if (files::mayExist(path)) return true;
        }
        if (id.rfind("trash:", 0) == 0) return flag("/desktop-icons/file-icons/show-trash", true);
        if (!flag("/desktop-icons/file-icons/show-removable", true)) return false;
        if (!volumes) {
            const auto now = options_.volumes ? *options_.volumes : volumes_->get();
            volumes.emplace(now.begin(), now.end());
        }
        return volumes->count(id) > 0;
    };

    std::vector<Grid> grids;
    for (const Use& use : uses) grids.push_back(grid(use.workarea.size, out.iconSize));
    std::set<std::tuple<size_t, long, long>> cells;
    for (const auto& [id, place] : places) {
        if (!shown(id)) continue;
        const Grid& g = grids[place.use];
        if (place.row < 0 || place.row >= g.rows || place.col < 0 || place.col >= g.columns) {
            SettingsLookup::refuse(*file, id + " row, col", std::to_string(place.row) + ", " + std::to_string(place.col),
                                   "not a cell of the " + std::to_string(g.rows) + " × " + std::to_string(g.columns) +
                                       " grid");
            continue;
        }
        // Two icons never share a cell: xfdesktop moves the second elsewhere, and writes that place soon.
        if (!cells.insert({place.use, place.row, place.col}).second) continue;
        const cg::Point c = g.center(place.row, place.col, out.iconSize);
        const cg::Rect& area = uses[place.use].workarea;
        out.centers.push_back({area.origin.x + c.x, area.origin.y + c.y});
    }
    return out;
}

PrefValue XfdesktopYamlIconSource::drawsDesktop() {
    // xfdesktop's icon style: 0 none, 1 minimised windows, 2 file icons.
    const auto style = XfconfChannel::value(
        XfconfChannel::read(options_.configHome + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml"),
        "/desktop-icons/style");
    if (!style) return {};
    const auto n = SettingsLookup::integer(*style);
    if (!n) return {};
    return *n == 2;
}

std::unique_ptr<SourceWatch> XfdesktopYamlIconSource::watch(std::function<void()> changed) {
    const bool mounts = !options_.volumes;
    if (mounts)
        changed = [list = volumes_, changed = std::move(changed)] {
            // Notices come on the main context, where the volume monitor may be asked: the next read,
            // on a worker thread, takes the volumes from here.
            list->refresh();
            changed();
        };
    auto w = std::make_unique<GioWatch>(std::move(changed));
    if (mounts) {
        w->mounts();
        volumes_->refresh();  // what came or went since the source was made
    }
    // xfdesktop writes icons.screen0.yaml.new and renames it over the file; 4.18's files are named after
    // the workarea, so new ones appear: the directory holds both.
    w->directory(options_.configHome + "/xfce4/desktop");
    w->file(options_.configHome + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml");
    // The Desktop's entries coming and going change which kept places are icons.
    if (!options_.desktop.empty()) w->directory(options_.desktop);
    return w;
}
