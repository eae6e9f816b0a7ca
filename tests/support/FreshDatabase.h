#pragma once

#include "shell/ACCDATA.h"
#include "shell/Databases.h"

#include <QFile>
#include <gtest/gtest.h>

// One database of the program as a first start makes it, in place of the
// one there (the others stay): the program itself never makes one beside
// the others.
inline void freshDatabase(databases::Which which)
{
    ACCDATA::EnsureDatabases(); // all three, in a folder that holds none yet
    ACCDATA::CloseAll();
    const QString file = databases::path(which);
    QFile::remove(file);
    QString why;
    EXPECT_TRUE(databases::create(which, file, &why)) << why.toStdString();
}
