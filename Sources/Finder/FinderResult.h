#pragma once
// The outcome of one layout read: a layout, or the error that kept it from being read.

#include <iosfwd>

#include "Finder/DeskLayout.h"
#include "Finder/FinderError.h"
#include "Result/Result.h"

using FinderResult = Result<DeskLayout, FinderError>;

// For test failure messages: the layout or the error.
void PrintTo(const FinderResult& result, std::ostream* os);
