#pragma once
// The system's power-saver mode (GPowerProfileMonitor's power-saver-enabled; off where no power
// profile daemon answers), with a call on every change. The mode is kept from the monitor's change
// notices: every frame asks for it, and a property read through GObject costs more than the question.

#include <functional>

class PowerMonitor {
public:
    PowerMonitor();
    ~PowerMonitor();
    PowerMonitor(const PowerMonitor&) = delete;
    PowerMonitor& operator=(const PowerMonitor&) = delete;

    bool lowPower() const { return low_; }
    void setChangeHandler(std::function<void(bool)> handler) { changed_ = std::move(handler); }

private:
    static void onNotify(void* monitor, void* spec, void* self);

    bool read() const;

    void* monitor_ = nullptr;  // GPowerProfileMonitor
    bool low_ = false;
    unsigned long handler_ = 0;
    std::function<void(bool)> changed_;
};
