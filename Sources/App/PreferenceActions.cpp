/*
 * Turns a key and a value into one write to the stored defaults, then starts the one reaction that
 * write needs. `store` checks the value's type against the key before writing. `apply` sets the
 * `applying` flag around that write, then chooses a folder sync, a render, or nothing.
 */
#include "App/PreferenceActions.h"

#include <utility>

#include "App/Defaults.h"

PreferenceActions::PreferenceActions(Defaults& defaults, Reactions reactions)
    : defaults_(defaults), reactions_(std::move(reactions)) {}

bool PreferenceActions::store(const std::string& key, const PreferenceValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    const auto* flag = std::get_if<bool>(&value);
    const auto* number = std::get_if<int64_t>(&value);
    if (key == "scene" && text) {
        defaults_.setScene(*text);
        defaults_.setDaily(false);
    } else if (key == "daily" && flag) {
        defaults_.setDaily(*flag);
    } else if (key == "lighting" && number) {
        defaults_.setLighting(*number);
    } else if (key == "folders" && number) {
        defaults_.setFolders(*number);
    } else if (key == "welcomed" && flag) {
        defaults_.setWelcomed(*flag);
    } else if (key == "updates" && flag) {
        defaults_.setUpdates(*flag);
    } else {
        return false;
    }
    return true;
}

void PreferenceActions::apply(const std::string& key, const PreferenceValue& value) {
    // Read before the write, so a real change can be told apart from a repeat: folders 1 then 1
    // starts nothing, and 1 then 0 syncs with putBack true.
    const int64_t oldFolders = defaults_.folders();
    applying_ = true;
    const bool stored = store(key, value);
    applying_ = false;
    if (!stored || key == "updates") return;  // nothing on screen shows it
    if (key == "folders") {
        const int64_t now = defaults_.folders();
        if (now != oldFolders && reactions_.syncFolders) reactions_.syncFolders(now == 0);
        return;
    }
    if (reactions_.renderAll) reactions_.renderAll(0.7);
}
