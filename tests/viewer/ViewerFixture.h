#pragma once

#include "support/Fixture.h"

#include "base/ListFile.h"
#include "platform/Paths.h"
#include "viewer/FILINF.h"
#include "disctools/ProgramEnd.h"
#include "viewer/ViewerModels.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <functional>
#include <memory>

// A record of a disc's backup list: the file's name, size, folder,
// extension and the day it was listed.
inline QStringList rec(const QString& name, qint64 size, const QString& folder, const QString& ext,
                       const QString& date = QStringLiteral("01/02/2024"))
{
    return {name, QString::number(size), folder, ext, date};
}

// CvViewer on a folder that stands for a disc (named in CORVANE_MEDIA, as a
// mounted disc would be found): the real window, recorded message boxes and
// a recorded end of the program. Base is CorvaneTest or a fixture made from
// it (the writer's, to burn the discs first).
template <class Base>
class ViewerFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        qunsetenv("CORVANE_MEDIA");
        disctools::resetProgramEnding();
        disctools::setEndProgramHandler([this] { ++viewerEnded; });
    }
    void TearDown() override
    {
        m_viewer.reset();
        this->settle();
        disctools::setEndProgramHandler(nullptr);
        disctools::resetProgramEnding();
        qunsetenv("CORVANE_MEDIA");
        Base::TearDown();
    }

    // A new folder for a disc, offered as a disc.
    QString discFolder(const QString& name)
    {
        const QString folder = this->tmpPath(QStringLiteral("media/") + name);
        QDir().mkpath(folder);
        offerDisc(folder);
        return folder;
    }
    static void offerDisc(const QString& folder)
    {
        QString media = qEnvironmentVariable("CORVANE_MEDIA");
        media += (media.isEmpty() ? QString() : QStringLiteral(":")) + folder;
        qputenv("CORVANE_MEDIA", media.toUtf8());
    }
    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static void writeNfo(const QString& folder, const QString& kind, const QString& place, const QString& dated)
    {
        writeBytes(folder + QStringLiteral("/DISK.NFO"),
                   QStringLiteral("\"%1\"\r\n\"%2\"\r\n\"%3\"\r\n").arg(kind, place, dated).toUtf8());
    }
    // A list of text fields, as Corvane writes them.
    static void writeList(const QString& path, const QVector<QStringList>& rows)
    {
        QDir().mkpath(QFileInfo(path).path());
        listfile::Writer w(path);
        for (const QStringList& row : rows) {
            QVector<listfile::Field> f;
            for (const QString& s : row)
                f << listfile::text(s);
            ASSERT_TRUE(w.write(f));
        }
        ASSERT_TRUE(w.commit());
    }

    // A record and its line in the list of the whole set.
    static QStringList setRow(const QStringList& record, int disc)
    {
        return QStringList(record) << QStringLiteral("Disk %1").arg(disc);
    }
    // The set's list of a set of one disc, as every disc carries it.
    static void writeSetList(const QString& folder, const QVector<QStringList>& records)
    {
        QVector<QStringList> set;
        for (const QStringList& r : records)
            set << setRow(r, 1);
        writeList(folder + QStringLiteral("/Fulllist.csv"), set);
    }
    // The lists of a full backup of one disc: the disc's list and the
    // set's list beside it, as every disc carries them.
    static void writeFullLists(const QString& folder, const QVector<QStringList>& records)
    {
        writeList(folder + QStringLiteral("/Fullbackuplist1.csv"), records);
        writeSetList(folder, records);
    }

    // Starts the viewer from a folder (the folder of its program) and
    // returns when the start-up load has ended or the program has.
    // beforeStart sees the window before its start-up begins.
    viewer::FILINF* startViewer(const QString& folder,
                                const std::function<void(viewer::FILINF*)>& beforeStart = nullptr)
    {
        platform::setProgramFolder(folder);
        m_viewer = std::make_unique<viewer::FILINF>();
        if (beforeStart)
            beforeStart(m_viewer.get());
        m_loaded = false;
        QObject::connect(m_viewer.get(), &viewer::FILINF::startupLoaded, [this] { m_loaded = true; });
        m_viewer->Form_Load();
        EXPECT_TRUE(this->waitUntil([this] { return m_loaded || viewerEnded > 0; }))
            << "status " << m_viewer->statusText().toStdString();
        return m_viewer.get();
    }
    viewer::FILINF* viewerWindow() const { return m_viewer.get(); }
    // The window goes, as when the program ends.
    void closeViewer() { m_viewer.reset(); }
    bool startupLoaded() const { return m_loaded; }

    template <class T>
    T* child(const char* name) const
    {
        return m_viewer ? m_viewer->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    QPushButton* button(const char* name) const { return this->template child<QPushButton>(name); }
    QString label12() const { return this->template child<QLabel>("Label12")->text(); }
    QStringList items(const char* combo) const
    {
        QStringList out;
        auto* c = this->template child<QComboBox>(combo);
        for (int i = 0; c && i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    // Chooses an entry of a chooser as the user does, and waits for what it
    // started to end (the read of a chosen session runs off the window
    // thread).
    void choose(const char* combo, const QString& entry)
    {
        auto* c = this->template child<QComboBox>(combo);
        ASSERT_TRUE(c);
        const int i = c->findText(entry);
        ASSERT_GE(i, 0) << entry.toStdString();
        c->setCurrentIndex(i);
        emit c->activated(i);
        EXPECT_TRUE(this->waitUntil([this] { return !m_viewer || !m_viewer->jobRunning(); }));
    }
    // The cells of a list view's rows.
    QVector<QStringList> rows(const char* view) const
    {
        QVector<QStringList> out;
        auto* v = this->template child<QTreeView>(view);
        QAbstractItemModel* m = v ? v->model() : nullptr;
        for (int r = 0; m && r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->index(r, c).data().toString();
            out << cells;
        }
        return out;
    }
    QStringList column(const char* view, int c) const
    {
        QStringList out;
        for (const QStringList& r : rows(view))
            out << r.value(c);
        return out;
    }
    bool shown(const char* name) const
    {
        auto* w = this->template child<QWidget>(name);
        return w && w->isVisibleTo(m_viewer.get());
    }

    // Forgets what the last start showed and whether it ended, for the
    // next case of a table.
    void forgetLastStart()
    {
        this->boxes.clear();
        viewerEnded = 0;
        disctools::resetProgramEnding();
    }

    int viewerEnded = 0;

private:
    std::unique_ptr<viewer::FILINF> m_viewer;
    bool m_loaded = false;
};

using ViewerTest = ViewerFixture<CorvaneTest>;
