/*
 * Puts our name on Nemo's ignored-desktop-handlers list in GSettings while an object lives, and
 * takes it off again by restore() or the destructor, leaving every other entry as it was. A marker
 * file records that the entry is ours; it is written before the list, so an entry found already
 * listed counts as ours only when the marker exists.
 */
#include "DesktopShell/NemoHandlers.h"

#include <gio/gio.h>

#include "DesktopShell/SettingsSync.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

constexpr const char* kSchema = "org.nemo.desktop";
constexpr const char* kKey = "ignored-desktop-handlers";

bool sameName(const std::string& a, const std::string& b) {
    // Lengths are compared first, so std::equal never reads past the end of b; letters match in
    // any ASCII case.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return g_ascii_tolower(x) == g_ascii_tolower(y);
           });
}

std::vector<std::string> read(GSettings* s) {
    std::vector<std::string> out;
    gchar** list = g_settings_get_strv(s, kKey);
    for (gchar** p = list; p && *p; ++p) out.emplace_back(*p);
    g_strfreev(list);
    return out;
}

// The write goes out on its own; `beforeQuit` waits for it (a little), since the process ends right after.
void write(GSettings* s, const std::vector<std::string>& list, bool beforeQuit) {
    std::vector<const gchar*> raw;
    for (const std::string& e : list) raw.push_back(e.c_str());
    raw.push_back(nullptr);
    g_settings_set_strv(s, kKey, raw.data());
    if (beforeQuit) (void)settings_sync::within(std::chrono::milliseconds(250));
}

}  // namespace

// For example {"Bar"} with "foo" gives {"Bar", "foo"}, while {"Foo"} with "foo" comes back
// unchanged.
std::vector<std::string> NemoHandlers::with(std::vector<std::string> list, const std::string& name) {
    if (std::none_of(list.begin(), list.end(), [&](const std::string& e) { return sameName(e, name); }))
        list.push_back(name);
    return list;
}

std::vector<std::string> NemoHandlers::without(std::vector<std::string> list, const std::string& name) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string& e) { return sameName(e, name); }),
               list.end());
    return list;
}

NemoHandlers::NemoHandlers(std::string name, std::string stateDir)
    : name_(std::move(name)), marker_(std::move(stateDir) + "/nemo-handler-listed") {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
    if (!schema) return;
    const bool hasKey = g_settings_schema_has_key(schema, kKey);
    if (hasKey) settings_ = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    if (!settings_ || name_.empty()) return;
    auto* s = static_cast<GSettings*>(settings_);
    const auto list = read(s);
    std::error_code ec;
    const bool leftByUs = std::filesystem::exists(marker_, ec);
    // with() returns an equal list exactly when some entry already matches the name.
    if (with(list, name_) == list) {
        // Already there: the user's own entry stays; one a run of ours left behind is ours again.
        listed_ = leftByUs;
        return;
    }
    std::filesystem::create_directories(std::filesystem::path(marker_).parent_path(), ec);
    // The marker first: whatever happens next, the entry is never taken for the user's.
    if (!std::ofstream(marker_)) return;
    write(s, with(list, name_), false);
    listed_ = true;
}

NemoHandlers::~NemoHandlers() {
    restore();
    if (settings_) g_object_unref(static_cast<GSettings*>(settings_));
}

void NemoHandlers::restore() {
    // listed_ is cleared first, so the destructor's call after an explicit restore() does nothing.
    if (!listed_) return;
    listed_ = false;
    auto* s = static_cast<GSettings*>(settings_);
    // The list is read afresh, so entries others changed while we ran are kept.
    write(s, without(read(s), name_), true);
    std::error_code ec;
    std::filesystem::remove(marker_, ec);
}
