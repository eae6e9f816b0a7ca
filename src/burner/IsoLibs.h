#pragma once

// The three disc libraries, included in the order they need: libisofs wants
// uint32_t/uint8_t, libisoburn wants libburn's names without the namespace.
// Include this only in .cpp files of the burning layer.

#include <cstdint>

#include <libisofs/libisofs.h>
#include <libburn/libburn.h>
using namespace burn;
#include <libisoburn/libisoburn.h>
