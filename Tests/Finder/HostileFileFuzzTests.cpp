// Random hostile contents for every file and value the icon layout is read from: the layout file, the
// xfdesktop and PCManFM key files, xfdesktop 4.20's YAML file, and (under a session bus) the gvfs position values. From fixed seeds, so
// a failure can be replayed. Each read must finish quickly and give either an error or a sound layout.
#include "Finder/FinderIcons.h"
#include "Finder/GvfsIconSource.h"
#include "Finder/KeyFileIconSource.h"
#include "Finder/LayoutFileSource.h"
#include "Finder/XfdesktopYamlIconSource.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Finder/TempDir.h"

namespace {

// Pieces a broken or hostile writer might leave: numbers past every range, wrong types, bytes that are not
// UTF-8, brackets and groups left open, and control characters.
const std::vector<std::string> kPieces = {
    "[", "]", "{", "}", "\"", ",", ":", "=", "\n", "[/d/x]\n", "\\", "\\u00", "\\ud800", "\xff\xfe", "\xc3",
    "1e308", "-1e308", "1e999", "NaN", "inf", "-0", "0.5", "-3", "2000000", "9223372036854775808",
    "-9223372036854775809", "18446744073709551616", "null", "true", "nan,inf", "5,", ",5", "x,y", "  ",
    std::string(1, '\0'), "\x01", std::string(300, '['), std::string(70, '{'), std::string(4096, '9'),
};

// A Mersenne Twister seeded by each test: the same seed always gives the same edits in the same
// order, so a failing round can be replayed.
struct Fuzzer {
    std::mt19937_64 rng;
    explicit Fuzzer(uint64_t seed) : rng(seed) {}
    // A value in [0, n), taken by modulo. Every caller passes a nonzero n.
    size_t below(size_t n) { return static_cast<size_t>(rng() % n); }
    // `seed` with a few random edits: pieces put in, spans cut out or repeated, the end cut off.
    std::string mutate(const std::string& seed) {
        std::string s = seed;
        // One to six edits per call, since below(6) gives 0 to 5.
        const size_t edits = 1 + below(6);
        for (size_t e = 0; e < edits; ++e) {
            // `at` may equal the size, so an insert can append at the end. On an empty string it
            // is 0.
            const size_t at = s.empty() ? 0 : below(s.size() + 1);
            // Cases 0 and 1 both insert a piece, so inserting is chosen 2 times in 5 and each
            // other edit 1 in 5.
            switch (below(5)) {
                case 0:
                case 1: s.insert(at, kPieces[below(kPieces.size())]); break;
                // erase stops at the end of the string, so a cut near the end only shortens it.
                case 2: s.erase(at, below(8)); break;
                // Copies up to 39 characters from `at` on and puts the copy back at `at`, doubling
                // that span. At the very end the copy is empty.
                case 3: s.insert(at, s.substr(at, below(40))); break;
                // Drops everything from `at` on. When `at` equals the size, nothing changes.
                case 4: s.resize(at); break;
            }
        }
        return s;
    }
};

// True when every centre and both sizes are finite: one NaN or infinity anywhere fails it. An
// empty centre list passes.
bool sound(const DeskLayout& l) {
    for (const cg::Point& p : l.centers)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return std::isfinite(l.iconSize) && std::isfinite(l.textSize);
}

// Elapsed seconds on the monotonic clock, so a change of wall time during a read cannot skew the
// limit.
double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An error result passes. A successful read must be sound, and either way the read must end within
// 10 seconds. `label` is attached to each failed expectation so the input can be found.
void expectSound(const std::shared_ptr<IconLayoutSource>& source, const std::string& label) {
    const auto start = std::chrono::steady_clock::now();
    const FinderResult r = FinderIcons(source).read();
    EXPECT_LT(seconds(start), 10) << label;
    if (r.ok()) {
        EXPECT_TRUE(sound(r.value())) << label;
    }
}

}  // namespace

TEST(HostileFiles, FuzzedLayoutFilesGiveAnErrorOrASoundLayout) {
    Fuzzer fuzz(0x1A70F11EULL);
    const std::string seed = R"({"centers": [[900, 80], [40, 80.5], [40, 20]], "iconSize": 96, "textSize": 13,
        "labelPosition": "right", "drawsDesktop": true})";
    TempDir dir;
    // Writes an empty file only to learn the path. Each round below overwrites it.
    const std::string path = dir.write("desktop-icons.json", "");
    // One source serves all 400 rounds, each reading the file as just rewritten.
    auto source = std::make_shared<LayoutFileSource>(path);
    for (int round = 0; round < 400; ++round) {
        const std::string text = fuzz.mutate(seed);
        dir.write("desktop-icons.json", text);
        // Only the first 120 characters of the input go into the label, so huge pieces do not
        // flood the log.
        expectSound(source, "round " + std::to_string(round) + ": " + text.substr(0, 120));
    }
    // Not a file at all: refused at once, never waited on.
    std::filesystem::remove(path);
    // A FIFO with no writer: opening it for reading would block until a writer appears. Finishing
    // under the time limit with an error shows it is never opened to wait on.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    expectSound(source, "a FIFO");
    EXPECT_FALSE(FinderIcons(source).read().ok());
    std::filesystem::remove(path);
    // A link that points at itself, so following it loops and the read must fail.
    std::filesystem::create_symlink(path, path);
    EXPECT_FALSE(FinderIcons(source).read().ok());
}

TEST(HostileFiles, FuzzedKeyFilesGiveAnErrorOrASoundLayout) {
    Fuzzer fuzz(0x7EF17E5ULL);
    // A manager, the file it reads below the configuration folder, and a well-formed text to
    // mutate.
    struct Kind {
        KeyFileIconSource::Manager manager;
        const char* file;
        std::string seed;
    };
    const Kind kinds[] = {
        {KeyFileIconSource::Manager::xfdesktop, "xfce4/desktop/icons.screen0-1000x800.rc",
         "[xfdesktop-version-4.10.3+-rcfile_format]\n4.10.3+=true\n\n[/home/u/Desktop/notes.txt]\nrow=0\ncol=0\n\n"
         "[/home/u/Desktop/b]\nrow=2\ncol=1\n"},
        {KeyFileIconSource::Manager::pcmanfm, "pcmanfm/default/desktop-items-0.conf",
         "[notes.txt]\nx=10\ny=20\n\n[trash:///]\nx=100\ny=20\n"},
        {KeyFileIconSource::Manager::pcmanfm, "libfm/libfm.conf", "[ui]\nbig_icon_size=32\n"},
    };
    for (const Kind& k : kinds) {
        TempDir dir;
        // A valid PCManFM items file in every folder, so when libfm.conf is the fuzzed file there
        // are still positions to read.
        dir.write("pcmanfm/default/desktop-items-0.conf", "[a]\nx=1\ny=2\n");
        auto source = std::make_shared<KeyFileIconSource>(
            k.manager, KeyFileIconSource::Options{dir.path(), "", {{0, 0}}, dir.path() + "/Desktop", {1024, 768}});
        // All kinds share one Fuzzer, so replaying a kind's rounds needs the kinds run in this
        // order.
        for (int round = 0; round < 200; ++round) {
            const std::string text = fuzz.mutate(k.seed);
            dir.write(k.file, text);
            expectSound(source, std::string(k.file) + " round " + std::to_string(round));
        }
    }
}

TEST(HostileFiles, FuzzedXfdesktopYamlGivesAnErrorOrASoundLayout) {
    Fuzzer fuzz(0x4A3ULL);
    // The seed holds a monitor's geometry and icons in both the block and the inline mapping
    // forms.
    const std::string seed = "configs:\n- level: 0\n  monitors:\n  - id: \"5709fc\"\n    display_name: \"screen\"\n"
                             "    geometry:\n      x: 0\n      y: 0\n      width: 1024\n      height: 768\n  icons:\n"
                             "    \"/d/a\":\n      row: 5\n      col: 0\n    \"trash:///\": {row: 0, col: 1}\n";
    TempDir dir;
    auto source = std::make_shared<XfdesktopYamlIconSource>(
        XfdesktopYamlIconSource::Options{dir.path(), "/d", "/home/u", {{0, 0, 1024, 768}}, std::vector<std::string>{}}, nullptr);
    for (int round = 0; round < 400; ++round) {
        const std::string text = fuzz.mutate(seed);
        dir.write("xfce4/desktop/icons.screen0.yaml", text);
        expectSound(source, "round " + std::to_string(round) + ": " + text.substr(0, 120));
    }
    // Larger than any Desktop's: refused unread.
    dir.write("xfce4/desktop/icons.screen0.yaml", seed + std::string(9u << 20, ' '));
    EXPECT_FALSE(FinderIcons(source).read().ok());
}

namespace {

// Sets a gvfs metadata attribute on a file through GIO. An ASSERT failure here returns only from
// this helper, not from the test.
void setMetadata(const std::string& path, const std::string& key, const std::string& value) {
    GFile* f = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool ok = g_file_set_attribute_string(f, ("metadata::" + key).c_str(), value.c_str(),
                                                G_FILE_QUERY_INFO_NONE, nullptr, &error);
    // The GFile is released before the assertion, because a failing ASSERT leaves the function at
    // that point.
    g_object_unref(f);
    ASSERT_TRUE(ok) << (error ? error->message : "?") << " (is the gvfs metadata daemon there?)";
    if (error) g_error_free(error);
}

}  // namespace

TEST(SessionBusHostileFiles, FuzzedGvfsPositionsGiveAnErrorOrASoundLayout) {
    Fuzzer fuzz(0x6F5ULL);
    TempDir dir;
    const std::string desktop = dir.path() + "/Desktop";
    std::vector<std::string> entries;
    for (int i = 0; i < 12; ++i) entries.push_back(dir.write("Desktop/e" + std::to_string(i), "x"));
    using Manager = GvfsIconSource::Manager;
    for (int round = 0; round < 25; ++round) {
        for (const std::string& e : entries) {
            // GIO takes only UTF-8 strings for metadata: invalid text is made valid before it is stored.
            gchar* valid = g_utf8_make_valid(fuzz.mutate("120,52").c_str(), -1);
            for (const Manager m : {Manager::desktopIcons, Manager::nemo, Manager::caja})
                setMetadata(e, GvfsIconSource::attribute(m).substr(std::string("metadata::").size()), valid);
            // below(3) is nonzero two times in three, so most entries get monitor "0" and the rest
            // get the fuzzed text.
            setMetadata(e, "monitor", fuzz.below(3) ? "0" : std::string(valid));
            g_free(valid);
        }
        for (const Manager m : {Manager::desktopIcons, Manager::nemo, Manager::caja}) {
            // A fresh source for each manager and round, reading the values just written.
            auto source = std::make_shared<GvfsIconSource>(m, GvfsIconSource::Options{desktop, dir.path(), 1, {{0, 0}, {1920, 0}}, std::vector<std::string>{}});
            expectSound(source, GvfsIconSource::attribute(m) + " round " + std::to_string(round));
        }
    }
}
