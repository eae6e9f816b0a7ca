#pragma once

#include "base/KeyStore.h"

#include <QString>

namespace ACCDATA {

// <DataFolder>/bin/KEY, the key file the writer burns onto encrypted and
// large-file discs.
QString KeyFilePath();

// Stores a new private key in both places, the key file first:
//   1. KEY is written to a temporary name, flushed, read back and renamed;
//   2. the settings row's UPASSWORD is set to privateKeyText.
// On success PrivateKey of the run context becomes privateKeyText. On any
// failure the previous key stays in force: the settings row and PrivateKey
// are unchanged, KEY holds what it held before (it is put back when the
// settings row refuses the new key), and *error says what failed.
bool SavePrivateKey(const cipher::KeyRecord& record, const QString& privateKeyText, QString* error = nullptr);

} // namespace ACCDATA
