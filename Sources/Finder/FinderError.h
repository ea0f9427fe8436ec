#pragma once
// Why a layout read gave no layout: which source failed (callers decide on it), and a reason for the log.

#include <iosfwd>
#include <string>

struct FinderError {
    std::string source;  // the source's name(), such as "gvfs metadata (Nemo)"
    std::string reason;  // for people only
    // Nothing is wrong, the source is just not set up (no layout file written yet): not worth a log line.
    bool quiet = false;
    // The user refused us the source: only the user can mend it.
    bool refused = false;

    // Two errors are the same error when source and refusal agree; the reason is only an explanation.
    friend bool operator==(const FinderError& a, const FinderError& b) {
        return a.source == b.source && a.refused == b.refused;
    }
};

// For test failure messages.
void PrintTo(const FinderError& error, std::ostream* os);
