#pragma once

#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QVector>
#include <gtest/gtest.h>

// Stand-ins for the windows the settings, reset and licence windows hand
// work to, recording what was asked of them; and a reader of the stored
// user settings those windows change.
namespace fakes {

// The stored value of a column of the userdata row.
inline int storedUserdata(const char* column)
{
    ACCDATA::OpenDataDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    EXPECT_TRUE(rs.open(QStringLiteral("userdata")));
    const int v = rs.field(QLatin1String(column)).toInt();
    rs.close();
    return v;
}

struct Record {
    int refres = 0;
    QVector<int> busyAtRefres;   // BusyFlag at each refresh
    int deleteIcon = 0;
    QStringList busyAtLoad;      // "<name> <BusyFlag>" at each load
};
inline Record& record()
{
    static Record r;
    return r;
}

class FakeMenu : public Form {
    Q_OBJECT
public:
    FakeMenu()
        : Form(QStringLiteral("Menu"))
    {
        auto* vlm = new QAction(this);
        vlm->setObjectName(QStringLiteral("vlm"));
        vlm->setCheckable(true);
        vlm->setChecked(ctx().SkipWelcomeScreen != 1);
        for (const char* r : {"OpenDeviceSetup", "CloseEraseDialog", "UnloadSplash"})
            addRequest(QLatin1String(r), [] {});
    }
    Q_INVOKABLE void REFRES()
    {
        ++record().refres;
        record().busyAtRefres << ctx().BusyFlag;
    }
    Q_INVOKABLE void DeleteIcon() { ++record().deleteIcon; }
};

class FakeWindow : public Form {
    Q_OBJECT
public:
    FakeWindow(const QString& name, const QStringList& reqs = {})
        : Form(name)
    {
        for (const QString& r : reqs)
            addRequest(r, [] {});
    }
    void onLoad() override
    {
        record().busyAtLoad << formName() + QLatin1Char(' ') + QString::number(ctx().BusyFlag);
    }
};

// Records the windows of the program that are shown while it lives.
class ShowRecorder : public QObject {
public:
    ShowRecorder() { qApp->installEventFilter(this); }
    ~ShowRecorder() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            if (auto* f = qobject_cast<Form*>(o); f && f->isWindow())
                shown << f->formName();
        }
        return false;
    }
};

// Registers the stand-ins over whatever the program has under those names.
inline void registerAll()
{
    record() = Record();
    forms::registerForm(QStringLiteral("Menu"), [] { return new FakeMenu; });
    forms::registerForm(QStringLiteral("tidying"), [] { return new FakeWindow(QStringLiteral("tidying")); });
    forms::registerForm(QStringLiteral("CONFIG"),
                        [] { return new FakeWindow(QStringLiteral("CONFIG"), {QStringLiteral("StartDeviceDetection")}); });
    for (const char* n : {"CONFIGDRIVE", "ConfigList", "Passkeyconfig", "InsertErase"}) {
        const QString name = QLatin1String(n);
        forms::registerForm(name, [name] { return new FakeWindow(name); });
    }
}

} // namespace fakes
