#pragma once

#include "base/KeyStore.h"

#include <QString>
#include <optional>

// The key file KEY as the disc tools read it from a disc: the framing
// [16-bit little-endian length L][L bytes] and the key record inside it
// (base/KeyStore.h). Nothing beyond the file's end is ever read, and a file
// that is not exactly one well-formed record is refused with the reason.
namespace disctools {

struct DiscKey {
    std::optional<cipher::KeyRecord> record; // set when the file is sound
    QString failure;                         // else why it was refused
};

DiscKey readDiscKey(const QString& path);

} // namespace disctools
