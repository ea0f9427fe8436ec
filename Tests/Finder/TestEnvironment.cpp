// What every finder test reads its settings and files from, set before GLib first looks: GSettings'
// memory back end over the fixture schemas alone (no system data directories, whose schemas would show
// through for whichever desktops are installed), and XDG directories in the build tree. ctest's ENVIRONMENT
// does not reach the tests it discovers from a list of several variables, so the binary sets them itself
// (unless the caller already did).

#include <cstdlib>

namespace {

const bool environmentSet = [] {
    setenv("GVFS_DISABLE_FUSE", "1", 0);
    setenv("GSETTINGS_BACKEND", "memory", 0);
    setenv("GSETTINGS_SCHEMA_DIR", FINDER_SCHEMAS, 0);
    setenv("XDG_DATA_DIRS", FINDER_XDG "/no-system-data", 1);
    setenv("XDG_DATA_HOME", FINDER_XDG "/data", 0);
    setenv("XDG_CONFIG_HOME", FINDER_XDG "/config", 0);
    setenv("XDG_CACHE_HOME", FINDER_XDG "/cache", 0);
    return true;
}();

}  // namespace
