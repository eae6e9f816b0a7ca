#pragma once

#include "engine/DriveList.h"

#include <QStringList>

// The paths of a scan's rows (drive form, "C:\Docs\a.txt"), sorted.
inline QStringList sortedPathsOf(const DriveList& list)
{
    QStringList out;
    for (qint64 i = 0; i < list.count(); ++i)
        out << list.folder(i) + list.name(i).toString();
    out.sort();
    return out;
}
