#pragma once
// The settings of an xfconf channel, read from the file xfconfd keeps them in
// (xfce4/xfconf/xfce-perchannel-xml/<channel>.xml), without the daemon: xfdesktop's icon size, font and
// which icons it shows.

#include <map>
#include <optional>
#include <string>

class XfconfChannel {
public:
    // Every property that has a value, by its full path ("/desktop-icons/icon-size"). Empty when the file
    // is missing, too large or not a channel file: a broken settings file leaves the defaults, it does not
    // hide the icons.
    static std::map<std::string, std::string> read(const std::string& file);
    // One property's value from `values`, or nothing.
    static std::optional<std::string> value(const std::map<std::string, std::string>& values,
                                            const std::string& property);
};
