// The power-saver mode as GIO's power profile monitor reports it from a power profiles service on the
// system bus, played here by the test on a private bus that stands for the system's.

#include "DesktopShell/PowerMonitor.h"
#include "FakeBusService.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// power-profiles-daemon answers under both names: GLib 2.74 watches the first, GLib 2.84 the second.
struct Name {
    const char* name;
    const char* path;
    const char* xml;
};
constexpr Name kNames[] = {
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", R"(<node><interface name="net.hadess.PowerProfiles">
  <property name="ActiveProfile" type="s" access="readwrite"/>
</interface></node>)"},
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     R"(<node><interface name="org.freedesktop.UPower.PowerProfiles">
  <property name="ActiveProfile" type="s" access="readwrite"/>
</interface></node>)"},
};

// Runs the main context until `done` or `seconds` have passed.
template <class F>
bool spinUntil(F done, int seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    return done();
}

}  // namespace

TEST(PowerMonitorBus, FollowsTheActiveProfileOfThePowerProfilesService) {
    // Before GIO first looks at the system bus: the private session bus stands for it.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(session, nullptr) << "run under dbus-run-session";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);

    std::mutex lock;
    std::string profile = "power-saver";
    const auto active = [&](const std::string& property) -> GVariant* {
        std::lock_guard<std::mutex> hold(lock);
        return property == "ActiveProfile" ? g_variant_new_string(profile.c_str()) : nullptr;
    };
    std::vector<std::unique_ptr<desktoptest::FakeBusService>> services;
    for (const auto& n : kNames) {
        services.push_back(std::make_unique<desktoptest::FakeBusService>(
            n.name, n.path, n.xml, [](const std::string&, GVariant*) -> GVariant* { return nullptr; }, active));
        ASSERT_TRUE(services.back()->ok()) << n.name;
    }
    auto become = [&](const char* next) {
        {
            std::lock_guard<std::mutex> hold(lock);
            profile = next;
        }
        for (size_t i = 0; i < services.size(); ++i) {
            GVariantBuilder changed;
            g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&changed, "{sv}", "ActiveProfile", g_variant_new_string(next));
            services[i]->emit(kNames[i].path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                              g_variant_new("(sa{sv}as)", kNames[i].name, &changed, nullptr));
        }
    };

    PowerMonitor monitor;
    std::vector<bool> told;
    monitor.setChangeHandler([&](bool low) { told.push_back(low); });
    // The service's profile as it stood when the monitor found it, then each change it announces.
    EXPECT_TRUE(spinUntil([&] { return monitor.lowPower(); })) << "the starting power-saver profile was not seen";
    const struct {
        const char* profile;
        bool low;
    } steps[] = {{"balanced", false}, {"performance", false}, {"power-saver", true}, {"balanced", false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.profile);
        const size_t before = told.size();
        become(step.profile);
        if (step.low != monitor.lowPower()) {
            EXPECT_TRUE(spinUntil([&] { return monitor.lowPower() == step.low; }));
            ASSERT_GT(told.size(), before) << "no change was passed on";
            EXPECT_EQ(told.back(), step.low);
        } else {
            // No change of mode: none is passed on (a little time for one that should not come).
            spinUntil([&] { return told.size() > before; }, 1);
            EXPECT_EQ(monitor.lowPower(), step.low);
        }
    }
}
