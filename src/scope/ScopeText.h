#pragma once

#include <QString>
#include <QtGlobal>

// Texts of the backup-scope windows: how the scan preview writes its
// numbers. (What an extension may hold is the extension editor's rule:
// listing/ExtensionEditor.h.)
namespace scopetext {

// "Size (KB)" of the preview: bytes / 1000 written as the integer part, and,
// only when there is a fraction, the decimal sign followed by the fraction
// without trailing zeros (1500 -> "1.5", 2000 -> "2", 1234567 -> "1234.567").
QString kilobytes(qint64 bytes, QChar decimalSign);
// "Total Backup Files (MB)": bytes / 1,000,000 rounded to three decimals in
// the picture "####.###": no zero before the decimal sign, trailing zeros
// dropped, the decimal sign always shown (1234567 -> "1.235", 500000 -> ".5",
// 0 -> ".").
QString megabytesPicture(qint64 bytes, QChar decimalSign);

// The system's decimal sign.
QChar decimalSign();

} // namespace scopetext
