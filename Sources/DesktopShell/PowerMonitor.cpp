/*
 * Follows the system's power-saver setting through GLib's power profile monitor. The constructor
 * connects to its notify signal and reads the state into low_. Each notification reads it again
 * and passes it to changed_ when one is set; without a monitor it reads false.
 */
#include "DesktopShell/PowerMonitor.h"

#include <gio/gio.h>

PowerMonitor::PowerMonitor() {
    GPowerProfileMonitor* m = g_power_profile_monitor_dup_default();
    monitor_ = m;
    if (m)
        handler_ = g_signal_connect(m, "notify::power-saver-enabled", G_CALLBACK(+[](GObject* o, GParamSpec* s, gpointer self) {
                                        onNotify(o, s, self);
                                    }),
                                    this);
    low_ = read();
}

PowerMonitor::~PowerMonitor() {
    if (monitor_) {
        // The handler holds this as its data, so it is disconnected before the object goes.
        if (handler_) g_signal_handler_disconnect(monitor_, handler_);
        g_object_unref(monitor_);
    }
}

bool PowerMonitor::read() const {
    return monitor_ && g_power_profile_monitor_get_power_saver_enabled(static_cast<GPowerProfileMonitor*>(monitor_));
}

void PowerMonitor::onNotify(void*, void*, void* data) {
    auto* self = static_cast<PowerMonitor*>(data);
    self->low_ = self->read();
    if (self->changed_) self->changed_(self->low_);
}
