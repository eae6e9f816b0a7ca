#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <stdexcept>

namespace platform {

// What a member of Random raises: a number, the source text and a
// description, as the class's callers expect them.
//   45601 a file is already open, 45602 a file could not be opened,
//   45603 no file is open, 45604 a relative seek failed, 45600 unknown.
class RandomFileError : public std::runtime_error {
public:
    RandomFileError(int number, const QString& description);
    int number() const { return m_number; }
    QString source() const { return QStringLiteral("Win32File Object"); }
    const QString& description() const { return m_description; }

private:
    int m_number;
    QString m_description;
};

// A file opened for random access by bytes: open (or create), read and write
// byte arrays at the current position, flush, move the position, close.
// Offsets and sizes are 64-bit. Misuse and the failures of opening and of a
// relative seek raise RandomFileError; a raised error leaves the object as
// it was. A read, write, flush or absolute seek raises nothing: each tells
// its caller through its result whether it did what it was asked.
class Random {
public:
    Random() = default;
    // Closes a file still open.
    ~Random();
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;

    // The descriptor of the open file; -1 while none is open.
    int FileHandle() const;
    const QString& FileName() const;
    bool IsOpen() const { return m_handle != -1; }
    bool AutoFlush() const;
    void setAutoFlush(bool NewVal);

    // Opens the file for reading and writing, creating it empty when it does
    // not exist; an existing file keeps its content. 45601 while a file is
    // open, 45602 when it cannot be opened.
    void OpenFile(const QString& sFileName);
    void CloseFile();

    // ByteCount bytes from the current position; what the file did not
    // deliver (its end) stays 0. The count delivered goes to *delivered.
    QByteArray ReadBytes(qint64 ByteCount, qint64* delivered = nullptr);
    // Writes the whole array at the current position, then flushes when
    // AutoFlush is set; false when not every byte was written (or the flush
    // failed).
    bool WriteBytes(const QByteArray& DataBytes);
    // Puts what was written onto the device; false when that fails.
    bool Flush();
    // Moves to byte HighPos x 4,294,967,296 + LowPos (LowPos unsigned).
    bool SeekAbsolute(qint32 HighPos, qint32 LowPos);
    // Moves to byte position.
    bool SeekAbsolute(qint64 position);
    // Moves by Offset from the current position; 45604 when that fails.
    void SeekRelative(qint64 Offset);

private:
    [[noreturn]] void RaiseFileError(int number, const QString& value = QString()) const;
    static QString SystemErrorText(int code);
    void requireOpen() const;

    int m_handle = -1;
    QString m_name;
    bool m_autoFlush = false;
};

} // namespace platform
