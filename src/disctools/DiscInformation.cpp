#include "disctools/DiscInformation.h"

#include "base/ListFile.h"
#include "disctools/DiscFile.h"
#include "platform/Paths.h"

#include <QFile>

namespace disctools {

DiscInformation readDiscInformation(const QString& folder)
{
    DiscInformation info;
    const QString name = QStringLiteral("DISK.NFO");
    const QString path = platform::findNoCase(folder, name);
    // Whatever has its name is looked at: a pipe, a folder or a link off
    // the disc in its place is damage, not a missing file.
    DiscFile opened = openDiscFile(path);
    if (opened.fault() == DiscFile::Fault::Missing)
        return info;
    info.present = true;
    QFile f;
    if (!opened.openIn(f)) {
        info.damage = opened.isOpen() ? name + QStringLiteral(" cannot be read: ") + f.errorString()
                                      : opened.why(name);
        return info;
    }
    if (f.size() == 0) {
        info.damage = name + QStringLiteral(" is empty");
        return info;
    }
    // Nothing after the third item is read.
    QString* const items[] = {&info.kind, &info.place, &info.dated};
    int item = 0;
    const listfile::LinesRead read = listfile::readLines(f, [&](const listfile::Line& line) {
        info.damage = listfile::lineDamage(line, name);
        if (!info.damage.isEmpty())
            return false;
        for (const QByteArrayView field : line.fields) {
            if (item < 3)
                *items[item++] = listfile::decodeText(field);
        }
        return item < 3;
    });
    if (read.readFailed)
        info.damage = name + QStringLiteral(" cannot be read: ") + read.error;
    return info;
}

} // namespace disctools
