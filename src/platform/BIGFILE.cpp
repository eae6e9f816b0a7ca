#include "platform/BIGFILE.h"

#include <sys/stat.h>
#include <unistd.h>

namespace BIGFILE {

qint64 GetLargeFileSize(int handle, qint64& size)
{
    struct stat st;
    if (::fstat(handle, &st) != 0) {
        size = -1;
        return size;
    }
    // The system's size is 64-bit already; it goes through the word rule so
    // that every program reckons sizes one way.
    const quint64 bytes = quint64(st.st_size);
    return CombineSizeWords(qint32(quint32(bytes & 0xffffffffu)), qint32(bytes >> 32), size);
}

void CloseFileHandle(int handle)
{
    ::close(handle);
}

qint64 CombineSizeWords(qint32 low, qint32 high, qint64& size)
{
    size = qint64(high) * Q_INT64_C(4294967296) + qint64(quint32(low));
    return size;
}

} // namespace BIGFILE
