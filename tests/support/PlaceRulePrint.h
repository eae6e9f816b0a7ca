#pragma once

#include "base/PlaceRule.h"

#include <ostream>

namespace placerule {
// Readable failure messages.
inline void PrintTo(Fate f, std::ostream* os)
{
    *os << (f == Fate::Owner       ? "Owner"
            : f == Fate::NotCopied ? "NotCopied"
            : f == Fate::Unknown   ? "Unknown"
                                   : "PlaceTaken");
}
} // namespace placerule
