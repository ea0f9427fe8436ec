// The power-saver mode as GIO's power profile monitor reports it from a power profiles service on the
// system bus, played here by the test on a private bus that stands for the system's.

#include "DesktopShell/PowerMonitor.h"
#include "FakeBusService.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "net.hadess.PowerProfiles";
constexpr const char* kPath = "/net/hadess/PowerProfiles";
constexpr const char* kXml = R"(<node><interface name="net.hadess.PowerProfiles">
  <property name="ActiveProfile" type="s" access="readwrite"/>
</interface></node>)";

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
    desktoptest::FakeBusService service(
        kName, kPath, kXml, [](const std::string&, GVariant*) -> GVariant* { return nullptr; },
        [&](const std::string& property) -> GVariant* {
            std::lock_guard<std::mutex> hold(lock);
            return property == "ActiveProfile" ? g_variant_new_string(profile.c_str()) : nullptr;
        });
    ASSERT_TRUE(service.ok());
    auto become = [&](const char* next) {
        {
            std::lock_guard<std::mutex> hold(lock);
            profile = next;
        }
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "ActiveProfile", g_variant_new_string(next));
        service.emit(kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                     g_variant_new("(sa{sv}as)", kName, &changed, nullptr));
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
