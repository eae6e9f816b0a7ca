#pragma once

#include "ViewerFixture.h"
#include "writer/WriterFixture.h"

#include "support/DiscImage.h"

#include <QMap>
#include <QSignalSpy>

// Discs burnt by the real writer window on a virtual CD-RW, read back with
// xorriso into folders offered as discs, and the viewer started from them.
class ViewerDiscTest : public ViewerFixture<VirtualWriterTest> {
protected:
    // A disc image read back into a folder offered as a disc.
    QString extractDisc(const QString& image, const QString& name)
    {
        const QString folder = tmpPath(QStringLiteral("media/") + name);
        QString error;
        EXPECT_TRUE(discimage::extract(image, folder, &error)) << error.toStdString();
        offerDisc(folder);
        return folder;
    }

    // Burns a set of one disc from the lists in bin/ with its state row (the
    // set's date as given) through the listing window's start request; the
    // image of the disc, or an empty text when the burn did not end with it.
    QString burnOneDisc(const QString& stateTable, const QString& startRequest, const QString& date)
    {
        setStateRow(stateTable, 1, 1, date);
        if (!burnSet(startRequest, 1)) {
            ADD_FAILURE() << "the burn did not end; log: " << logTexts().join(QStringLiteral(" | ")).toStdString();
            return QString();
        }
        const QStringList images = burner::VirtualDrives::ejectedImages(kDrive);
        EXPECT_EQ(images.size(), 1);
        return images.value(0);
    }

    // "Verify Files on Disk" run to its end, then back to the disc's list;
    // the status it ended with.
    QString checkDisc()
    {
        QSignalSpy ended(this->viewerWindow(), &viewer::FILINF::verifyEnded);
        EXPECT_TRUE(this->button("Command3")->isEnabled());
        this->button("Command3")->click();
        EXPECT_TRUE(this->waitUntil([&] { return ended.count() > 0; }, 30000));
        const QString status = this->viewerWindow()->statusText();
        this->button("Command6")->click();
        return status;
    }

    // The lists of a full set in bin/: each disc's list and the set's list.
    void writeFullSet(const QMap<int, QVector<QStringList>>& discs)
    {
        QVector<QStringList> all;
        for (auto it = discs.begin(); it != discs.end(); ++it) {
            writeList(bin() + QStringLiteral("/Fullbackuplist%1.csv").arg(it.key()), it.value());
            for (const QStringList& r : it.value())
                all << setRow(r, it.key());
        }
        writeList(bin() + QStringLiteral("/Fulllist.csv"), all);
    }
};
