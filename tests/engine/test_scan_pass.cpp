// The filter pass both listing windows run over the scan's list: the files of
// each ticked extension row in the list's order, the rows in theirs, and a
// stop from the window honoured at once.
#include "engine/ScanPass.h"

#include <QString>
#include <QVector>
#include <gtest/gtest.h>
#include <vector>

using discplan::ScanPass;

namespace {

// a.doc, b.txt, c.DOC, d.tar.gz, e.gz in one folder.
void fill(DriveList& list)
{
    const quint32 folder = list.addFolder(QStringLiteral("C:\\Docs\\"));
    for (const char* name : {"a.doc", "b.txt", "c.DOC", "d.tar.gz", "e.gz"})
        list.append(QString::fromLatin1(name), 10, folder, listdate::pack(2024, 5, 1), 0);
    list.publish();
}

// What the pass told the window, one line a step.
std::vector<QString> stepsOf(const ScanPass& pass, int stopBeforeRow = -1, int stopAtFile = -1)
{
    std::vector<QString> seen;
    int rowsAsked = 0;
    int files = 0;
    ScanPass::Steps steps;
    steps.keepGoing = [&] { return rowsAsked++ != stopBeforeRow; };
    steps.reached = [&](int row) { seen.push_back(QStringLiteral("reached %1").arg(row)); };
    steps.started = [&](int row) { seen.push_back(QStringLiteral("started %1 %2").arg(row).arg(pass.suffixOf(row))); };
    steps.file = [&](int row, quint32 r) {
        seen.push_back(QStringLiteral("file %1 %2").arg(row).arg(r));
        return files++ != stopAtFile;
    };
    steps.done = [&](int row) { seen.push_back(QStringLiteral("done %1").arg(row)); };
    seen.push_back(pass.walk(steps) ? QStringLiteral("whole") : QStringLiteral("stopped"));
    return seen;
}

} // namespace

TEST(ScanPass, GivesTheFilesOfEachTickedRowInTheListsOrderRowByRow)
{
    DriveList list(false);
    fill(list);
    ScanPass pass(list, {QStringLiteral(".doc"), QStringLiteral(".txt"), QStringLiteral(".gz")}, {true, false, true});
    ASSERT_TRUE(pass.match([] { return true; }));
    EXPECT_EQ(stepsOf(pass), (std::vector<QString>{
                                 "reached 0", "started 0 doc", "file 0 0", "file 0 2", "done 0",
                                 "reached 1", // not ticked: shown, nothing of it given
                                 "reached 2", "started 2 gz", "file 2 3", "file 2 4", "done 2", "whole"}));
}

TEST(ScanPass, AStopFromTheWindowEndsThePassAtOnce)
{
    DriveList list(false);
    fill(list);
    ScanPass pass(list, {QStringLiteral(".doc"), QStringLiteral(".gz")}, {true, true});
    ASSERT_TRUE(pass.match([] { return true; }));
    // Before the second row: nothing of it is given.
    EXPECT_EQ(stepsOf(pass, 1), (std::vector<QString>{"reached 0", "started 0 doc", "file 0 0", "file 0 2", "done 0",
                                                      "stopped"}));
    // At a file: no later file, no row's end.
    EXPECT_EQ(stepsOf(pass, -1, 0), (std::vector<QString>{"reached 0", "started 0 doc", "file 0 0", "stopped"}));
}
