#pragma once

// The files of the hard disc in an image are read through streams of our own
// rather than libisofs' local file sources: those keep a chain of one object
// for every folder level of every file and look each file up four times, so
// a disc of many small files costs far more memory and time than its data.
// A stream here holds its file's folder (shared by all files of the folder),
// its name, and the size and identity the file had when it was added; it
// opens the file only while the image writer reads it.
//
// Include only in .cpp files of the burning layer, after IsoLibs.h.

#include "platform/ListedFile.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>

#include <vector>

typedef struct iso_stream IsoStream;

namespace burner::engine {

// A folder of the hard disc, shared by the streams of its files.
class SourceFolder {
public:
    // path: the native folder in the local 8-bit encoding, ending with "/".
    // rootLength: for the files a backup listed, how much of the path is the
    // folder they were listed below (their drive's, or their work folder):
    // each is read only when it is reached from there without a link and is
    // still the file it was when it was added (platform/ListedFile.h). -1
    // for the program's own files.
    static SourceFolder* create(const QByteArray& path, qsizetype rootLength = -1);
    void ref();
    void unref();
    const QByteArray& path() const { return m_path; }
    qsizetype rootLength() const { return m_rootLength; }

private:
    SourceFolder(const QByteArray& path, qsizetype rootLength) : m_path(path), m_rootLength(rootLength) {}
    QAtomicInt m_refs{1};
    QByteArray m_path;
    qsizetype m_rootLength;
};

// A new stream (one reference, which a file node takes over) for the
// regular file folder->path() + name whose status st was just read.
IsoStream* newSourceStream(SourceFolder* folder, const QByteArray& name, const struct stat& st);

// The folder, name and size of the file a stream of ours reads, and which
// file it was when it was added (its device and inode); false for any other
// stream.
bool sourceOfStream(IsoStream* stream, const SourceFolder** folder, const char** name, qint64* size,
                    platform::FileIdentity* identity = nullptr);
// Before the image is written: what a stream of ours noted in an earlier
// write of the same image is forgotten.
void sourceWriteBegins(IsoStream* stream);
// Which of the streams the image took from the hard disc gave a file a
// backup listed that changed while the image was last written (it was
// replaced, made a link, emptied, cut, grown or written again): the disc
// holds the bytes it still had of its size, at most, and zeros for the
// rest. The image keeps one copy for every name of one file (hard links:
// the same device, inode and size, as sourceId gives them) and reads it
// through one of their streams, so a change that stream saw is every
// name's. Asked once the write has ended; one answer per stream, in order.
std::vector<bool> sourcesChangedInWrite(const std::vector<IsoStream*>& streams);

} // namespace burner::engine
