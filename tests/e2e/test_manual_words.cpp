// The manual speaks the windows' words. What it sets in bold is a word of a
// window (a menu item, a way of the mode chooser, a button, a panel), exactly
// as a window of Corvane, CvViewer or Cvrj shows it, as the shipped manual
// shows it (read by the reader the build renders it with). The windows are
// the real ones, in the states the manual speaks of: the menu with no set,
// with complete sets and with a set of each kind to continue, CvViewer on a
// plain and on an encrypted disc. And the manual names every way of the mode
// chooser and every item the menu offers. The manual the build ships holds
// every word of its source.
#include "shell/MenuTestSupport.h"
#include "viewer/ViewerFixture.h"

#include "base/KeyStore.h"
#include "discs/CONFIG.h"
#include "disctools/Passkey.h"
#include "encrypted/FilelistingEncrypt.h"
#include "incremental/Incremental.h"
#include "largefile/LargeFile.h"
#include "listing/Filelisting.h"
#include "rejoin/Joining.h"
#include "shell/EULA.h"
#include "shell/Loggings.h"
#include "shell/Tbackup.h"

#include "ManualDocument.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>

#include <memory>
#include <vector>

namespace {

// A text as the reader compares it: white space as one blank, and each
// number a number whatever its digits (a set's "2/3", a list's date, the
// version).
QString comparable(QString text)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    text.replace(digits, QStringLiteral("#"));
    return text.simplified();
}

// A caption of a button, an action, a menu or a frame as it shows: its
// mnemonic marks gone, "&&" showing as "&".
QString shownCaption(const QString& caption)
{
    static const QRegularExpression mnemonic(QStringLiteral("&(&?)"));
    return QString(caption).replace(mnemonic, QStringLiteral("\\1"));
}

// Every text a window shows of itself: its title, the captions, titles,
// tips and names of its widgets and actions, the entries of its choosers and
// the headings of its lists, each line of a text of several.
void collectTexts(QWidget* window, QSet<QString>& into)
{
    auto add = [&into](const QString& text) {
        if (text.isEmpty())
            return;
        const QString plain = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
        into.insert(comparable(plain));
        for (const QString& line : plain.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            into.insert(comparable(line));
    };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : std::as_const(widgets)) {
        add(w->windowTitle());
        add(w->toolTip());
        add(w->accessibleName());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(shownCaption(b->text()));
        if (auto* l = qobject_cast<QLabel*>(w))
            add(l->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add(shownCaption(g->title()));
        if (auto* e = qobject_cast<QLineEdit*>(w))
            add(e->placeholderText());
        if (auto* m = qobject_cast<QMenu*>(w))
            add(shownCaption(m->title()));
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i)
                add(c->itemText(i));
        }
        if (auto* t = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                add(shownCaption(t->tabText(i)));
        }
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            if (const QAbstractItemModel* m = v->model()) {
                for (int c = 0; c < m->columnCount(); ++c)
                    add(m->headerData(c, Qt::Horizontal).toString());
            }
        }
    }
    for (QAction* a : window->findChildren<QAction*>()) {
        add(shownCaption(a->text()));
        add(a->toolTip());
    }
}

// The manual's source, empty (with why) when it cannot be read.
QString manualSource(QString* why)
{
    QFile f(QStringLiteral(CORVANE_SOURCE_DIR) + QStringLiteral("/docs/manual/manual.md"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *why = f.errorString();
        return QString();
    }
    return QString::fromUtf8(f.readAll());
}

// The manual as the build renders it into the PDF it ships.
void readAsTheBuildRendersIt(QTextDocument& doc, const QString& source)
{
    manualdoc::render(doc, source);
}

// A bold text of the manual and the line it stands on.
struct BoldText {
    QString text;
    QString line;
};

// The bold texts of the manual as it shows them, headings and the heads of
// its tables aside (they are bold throughout).
std::vector<BoldText> boldTexts(const QString& source)
{
    QTextDocument doc;
    readAsTheBuildRendersIt(doc, source);
    std::vector<BoldText> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().headingLevel() > 0)
            continue;
        const QTextTable* table = QTextCursor(b).currentTable();
        if (table && table->cellAt(b.position()).row() == 0)
            continue;
        QString run;
        auto endRun = [&] {
            if (!run.trimmed().isEmpty())
                out.push_back({run.trimmed(), b.text()});
            run.clear();
        };
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.charFormat().fontWeight() >= QFont::Bold)
                run += frag.text();
            else
                endRun();
        }
        endRun();
    }
    return out;
}

// The words of a text: runs of three letters or more.
QSet<QString> wordsOf(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    QSet<QString> out;
    for (auto it = word.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured());
    return out;
}

} // namespace

class ManualWords : public ViewerTest {
protected:
    // The menu in each state the manual speaks of: no set, complete sets,
    // and a set of each kind to continue. Every text it shows, and the items
    // a user can choose with no set at all.
    void collectMenu(QSet<QString>& texts, QStringList& offered)
    {
        using menutest::Row;
        // A set of n discs, complete, or with `left` of them still to write.
        auto complete = [](int n) { return Row{n, 0, "05/03/2026", n == 2 ? "0/2" : "0/3"}; };
        auto waiting = [](int n, int left) {
            static const char* const progress[] = {"1/2", "2/3", "1/4"};
            return Row{n, left, "05/03/2026", progress[n - 2]};
        };
        const struct {
            Row full, inc, large, enc;
        } states[] = {
            {Row(), Row(), Row(), Row()},
            {complete(3), complete(2), Row(), complete(2)},
            {waiting(3, 2), Row(), Row(), Row()},
            {complete(3), waiting(2, 1), Row(), Row()},
            {complete(3), Row(), waiting(4, 1), Row()},
            {Row(), Row(), Row(), waiting(2, 1)},
        };
        ctx().VersionText = QStringLiteral("1.0.0");
        auto* menu = forms::load<Menu>(QStringLiteral("Menu"));
        ASSERT_NE(menu, nullptr);
        bool first = true;
        for (const auto& s : states) {
            ASSERT_NO_FATAL_FAILURE(menutest::setStateRows(s.full, s.inc, s.large, s.enc));
            menu->REFRES();
            for (QWidget* w : QApplication::topLevelWidgets())
                collectTexts(w, texts);
            if (first) {
                for (QAction* a : menu->findChildren<QAction*>()) {
                    if (a->isEnabled() && !a->isSeparator() && !a->text().isEmpty() && !a->menu())
                        offered << shownCaption(a->text());
                }
                first = false;
            }
        }
        forms::unload(QStringLiteral("Menu"));
        settle();
    }

    // A session of an encrypted backup of one disc, its key that of the
    // password.
    QString encryptedSession(const QString& name, const QString& password)
    {
        const QString d = discFolder(name);
        const QVector<QStringList> files = {rec(QStringLiteral("report.doc"), 2000, QStringLiteral("C:\\Docs\\"),
                                                QStringLiteral("doc"))};
        writeNfo(d, QStringLiteral("ENCRYPT Backup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 14/05/2011"));
        writeList(d + QStringLiteral("/Ebackuplist1.csv"), files);
        writeList(d + QStringLiteral("/EFulllist.csv"), {setRow(files.first(), 1)});
        const auto key = cipher::createPrivateKey(password, 2000);
        EXPECT_TRUE(key && cipher::writeKeyFile(d + QStringLiteral("/KEY"), key->record));
        return d;
    }
};

TEST_F(ManualWords, WhatTheManualSetsInBoldIsAWordOfTheWindows)
{
    QString why;
    const QString source = manualSource(&why);
    ASSERT_FALSE(source.isEmpty()) << why.toStdString();
    const std::vector<BoldText> bold = boldTexts(source);
    ASSERT_FALSE(bold.empty());

    QSet<QString> texts;
    QStringList offered;
    ASSERT_NO_FATAL_FAILURE(collectMenu(texts, offered));
    // The windows of a backup's road, as they are made.
    {
        std::vector<std::unique_ptr<QWidget>> windows;
        windows.push_back(std::make_unique<EULA>());
        windows.push_back(std::make_unique<Tbackup>());
        windows.push_back(std::make_unique<CONFIG>());
        windows.push_back(std::make_unique<Filelisting>());
        windows.push_back(std::make_unique<Incremental>());
        windows.push_back(std::make_unique<FilelistingMANEncrypt>());
        windows.push_back(std::make_unique<LargeFile>());
        windows.push_back(std::make_unique<Loggings>());
        windows.push_back(std::make_unique<rejoin::Joining>());
        for (const auto& w : windows)
            collectTexts(w.get(), texts);
    }
    // CvViewer on a plain disc, and on an encrypted one before and after
    // its password.
    {
        const QString plain = discFolder(QStringLiteral("plain"));
        const QVector<QStringList> files = {rec(QStringLiteral("a.doc"), 20, QStringLiteral("C:\\Docs\\"),
                                                QStringLiteral("doc"))};
        writeNfo(plain, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 14/05/2011"));
        writeFullLists(plain, files);
        viewer::FILINF* v = startViewer(plain);
        ASSERT_TRUE(startupLoaded());
        collectTexts(v, texts);
        closeViewer();
        forgetLastStart();
        qunsetenv("CORVANE_MEDIA");
        const QString password = QStringLiteral("Correct Horse 7");
        v = startViewer(encryptedSession(QStringLiteral("encrypted"), password));
        ASSERT_TRUE(startupLoaded());
        ASSERT_NE(v->passkey(), nullptr);
        collectTexts(v->passkey(), texts);
        v->passkey()->passwordBox()->setText(password);
        v->passkey()->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        ASSERT_TRUE(v->isVisible());
        collectTexts(v, texts);
        closeViewer();
    }

    QStringList notShown;
    QSet<QString> named;
    for (const BoldText& b : bold) {
        named.insert(comparable(b.text));
        if (!texts.contains(comparable(b.text)))
            notShown << QStringLiteral("\"%1\" in: %2").arg(b.text, b.line);
    }
    EXPECT_TRUE(notShown.isEmpty()) << "no window shows these words of the manual:\n"
                                    << notShown.join(QLatin1Char('\n')).toStdString();

    // The manual names each way of the mode chooser, and each item the menu
    // offers, in the windows' words.
    QStringList unnamed;
    {
        Tbackup chooser;
        for (QAbstractButton* b : chooser.findChildren<QAbstractButton*>()) {
            if (!b->accessibleName().isEmpty() && !named.contains(comparable(b->accessibleName())))
                unnamed << b->accessibleName();
        }
    }
    ASSERT_FALSE(offered.isEmpty());
    for (const QString& item : std::as_const(offered)) {
        if (!named.contains(comparable(item)))
            unnamed << item;
    }
    EXPECT_TRUE(unnamed.isEmpty()) << "the manual does not name these in bold:\n"
                                   << unnamed.join(QLatin1Char('\n')).toStdString();
}

// The manual the build ships says all its source says: text the reader would
// take for markup (a name in angle brackets, as <N> of a list's name) must
// not swallow what follows it.
TEST(ShippedManual, KeepsEveryWordOfItsSource)
{
    QString why;
    const QString source = manualSource(&why);
    ASSERT_FALSE(source.isEmpty()) << why.toStdString();
    QTextDocument doc;
    readAsTheBuildRendersIt(doc, source);
    const QSet<QString> shown = wordsOf(doc.toPlainText());
    QStringList lost = (wordsOf(source) - shown).values();
    lost.sort();
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " words of the manual are not in what it shows: "
                                << lost.mid(0, 40).join(QLatin1Char(' ')).toStdString();
}

namespace {

// What the manual's source shows a reader, its characters in order without
// their spacing: headings, bullets, quotes, table rules and the marks of
// bold, italics and code gone; every other character stays, a backslash
// too (the manual's backslashes are text: manualdoc::literalBackslashes).
// The numbers of numbered lists stay, as the reader shows them.
QString shownCharacters(const QString& source)
{
    static const QRegularExpression heading(QStringLiteral("^#+\\s+"));
    static const QRegularExpression quote(QStringLiteral("^>\\s?"));
    static const QRegularExpression bullet(QStringLiteral("^\\s*[-*]\\s+"));
    static const QRegularExpression tableRule(QStringLiteral("^\\|[-:| ]+\\|$"));
    QString out;
    for (QString line : source.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (tableRule.match(line).hasMatch())
            continue;
        if (line.startsWith(QLatin1Char('|')))
            line.remove(QLatin1Char('|'));
        line.remove(heading).remove(quote).remove(bullet);
        line.remove(QLatin1Char('*')).remove(QLatin1Char('`'));
        for (const QChar c : line) {
            if (!c.isSpace())
                out += c;
        }
    }
    // The PDF keeps a ligature as one character ("ﬁ"); its compatibility form
    // is the letters themselves.
    return out.normalized(QString::NormalizationForm_KC);
}

// The text of a PDF in the order it is drawn (pdftotext -raw), its
// characters without their spacing, less the page numbers the reader draws
// at the foot of each page. Empty, with why, when it cannot be read.
QString pdfCharacters(const QString& pdf, QString* why)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                          QStringLiteral("-")});
    if (!p.waitForStarted(-1)) {
        *why = QStringLiteral("pdftotext cannot be run (tools/deps.sh installs poppler-utils): ") + p.errorString();
        return QString();
    }
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QByteArray text = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("pdftotext failed: ") + QString::fromUtf8(p.readAllStandardError());
        return QString();
    }
    QString out;
    const QStringList pages = QString::fromUtf8(text).split(QLatin1Char('\f'));
    for (qsizetype n = 0; n < pages.size(); ++n) {
        QStringList lines = pages[n].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty() && lines.last().trimmed() == QString::number(n + 1))
            lines.removeLast();
        for (const QString& line : lines) {
            for (const QChar c : line) {
                if (!c.isSpace())
                    out += c;
            }
        }
    }
    return out.normalized(QString::NormalizationForm_KC);
}

} // namespace

// The manual the build ships shows every character of its source, in its
// order: a "\" of a list's paths, the folder C:\Errors\ and the verdict
// "File Listed Twice (D:\Docs\)" as CvViewer shows it, a name in angle
// brackets, quotes and signs alike.
TEST(ShippedManual, ShowsEveryCharacterOfItsSource)
{
    QString why;
    const QString source = manualSource(&why);
    ASSERT_FALSE(source.isEmpty()) << why.toStdString();
    const QString expected = shownCharacters(source);
    for (const char* kept : {"a\"\\\"or", "C:\\Errors\\)", "\"FileListedTwice(D:\\Docs\\)\""})
        ASSERT_TRUE(expected.contains(QString::fromUtf8(kept))) << kept;

    const QString shipped = pdfCharacters(QStringLiteral(CORVANE_BUILD_PROGRAM_DIR) + QStringLiteral("/bin/help.pdf"), &why);
    ASSERT_FALSE(shipped.isEmpty()) << why.toStdString();
    qsizetype at = 0;
    while (at < expected.size() && at < shipped.size() && expected.at(at) == shipped.at(at))
        ++at;
    EXPECT_EQ(at, expected.size()) << "the source: ..." << expected.mid(qMax<qsizetype>(0, at - 60), 120).toStdString()
                                   << "\nthe PDF:    ..." << shipped.mid(qMax<qsizetype>(0, at - 60), 120).toStdString();
    EXPECT_EQ(shipped.size(), expected.size());
}
