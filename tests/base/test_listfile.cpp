#include "base/ListFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include "support/FileSizeLimit.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using namespace listfile;

namespace {
QByteArray readBytes(const QString& p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
void writeBytes(const QString& p, const QByteArray& b)
{
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(b);
}
} // namespace

TEST(ListFile, EncodesQuotedTextBareNumbersAndCrLf)
{
    EXPECT_EQ(encodeRecord({text("a.doc"), text("123"), text("C:\\Docs\\"), text("doc"), text("05/03/2008")}),
              QByteArray("\"a.doc\",\"123\",\"C:\\Docs\\\",\"doc\",\"05/03/2008\"\r\n"));
    EXPECT_EQ(encodeRecord({number(3), number(2), text("")}), QByteArray("3,2,\"\"\r\n"));
    EXPECT_EQ(encodeRecord({text("say \"hi\".txt")}), QByteArray("\"say \"\"hi\"\".txt\"\r\n"));
    EXPECT_EQ(encodeRecord({number(2.5, 4)}), QByteArray("2.5000\r\n"));
}

TEST(ListFile, RoundTripsAwkwardNames)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("list.csv"));
    const QVector<QStringList> rows = {
        {QStringLiteral("a,b.doc"), QStringLiteral("10"), QStringLiteral("C:\\x, y\\")},
        {QStringLiteral("quote\"d.txt"), QStringLiteral("0"), QStringLiteral("C:\\")},
        {QStringLiteral("Ærø grüße 日本.jpg"), QStringLiteral("4294967296"), QStringLiteral("C:\\Über\\")},
        {QString(), QString(), QString()},
        {QStringLiteral("\"\""), QStringLiteral(","), QStringLiteral(",\",")},
    };
    {
        Writer w(p);
        for (const QStringList& r : rows)
            ASSERT_TRUE(w.write({text(r[0]), text(r[1]), text(r[2])}));
        ASSERT_TRUE(w.commit());
    }
    bool ok = false;
    const QVector<QStringList> back = readAllLines(p, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back, rows);
    // Read as a stream of three-field records too.
    Reader r(p);
    QStringList rec;
    int n = 0;
    while (r.readRecord(3, rec)) {
        ASSERT_LT(n, rows.size());
        EXPECT_EQ(rec, rows[n]);
        ++n;
    }
    EXPECT_EQ(n, rows.size());
}

TEST(ListFile, RefusesLineBreaksInAFieldAndWritesNothingOfThatRecord)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("l.csv"));
    Writer w(p);
    EXPECT_TRUE(w.write({text("ok.txt")}));
    EXPECT_FALSE(w.write({text("bad\r\nname.txt")}));
    EXPECT_FALSE(w.write({text("bad\nname.txt")}));
    EXPECT_TRUE(w.write({text("ok2.txt")}));
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(readBytes(p), QByteArray("\"ok.txt\"\r\n\"ok2.txt\"\r\n"));
}

// Every program reads every list a line a record: a line's fields are
// never run on into the next line's, and a line of fewer fields than its
// record is damaged, named as the disc tools name a damaged line.
TEST(ListFile, ARecordIsItsOwnLineAndALineOfTooFewFieldsIsDamaged)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("l.csv"));
    writeBytes(p, "\"a\",\"1\",\"C:\\\",\"doc\",\"d\",\"Failed to Encrypt\"\r\n\"b\",2\r\n\"c\"x\",3,\"C:\\\",\"doc\"\r\n");
    Reader r(p);
    QStringList rec;
    ASSERT_TRUE(r.readRecord(4, rec));
    EXPECT_EQ(rec, (QStringList{"a", "1", "C:\\", "doc", "d", "Failed to Encrypt"}));
    EXPECT_EQ(r.damage(), QString());
    ASSERT_TRUE(r.readRecord(4, rec));
    EXPECT_EQ(rec, (QStringList{"b", "2", "", ""}));
    EXPECT_EQ(r.damage(), QStringLiteral("Line 2 of l.csv is missing fields"));
    ASSERT_TRUE(r.readRecord(4, rec));
    EXPECT_EQ(r.damage(), QStringLiteral("Line 3 of l.csv holds a stray double quote"));
    EXPECT_FALSE(r.readRecord(4, rec));
    EXPECT_FALSE(r.failed());
}

TEST(ListFile, EmptyFieldsAndBlankLines)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("l.csv"));
    writeBytes(p, "\"\",,\"x\"\r\n\r\n\"y\",\r\n");
    const QVector<QStringList> back = readAllLines(p);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0], (QStringList{"", "", "x"}));
    EXPECT_EQ(back[1], (QStringList{"y", ""}));
}

TEST(ListFile, ReplaceKeepsTheOldFileUntilCommitAndAppendAdds)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("l.csv"));
    writeBytes(p, "\"old\"\r\n");
    {
        Writer w(p);
        w.write({text("new")});
        // Not committed: the old content stays.
    }
    EXPECT_EQ(readBytes(p), QByteArray("\"old\"\r\n"));
    {
        Writer w(p, Writer::Append);
        w.write({text("more")});
        ASSERT_TRUE(w.commit());
    }
    EXPECT_EQ(readBytes(p), QByteArray("\"old\"\r\n\"more\"\r\n"));
}

namespace {
// The permission bits of what is at p (-1 when nothing is).
int modeOf(const QString& p)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

// A list names its user's files: a list made whole or by appending, and a
// folder made for it, are their owner's alone, under the creation mask most
// users have (which lets everyone read what is made with the default mode).
// An existing list appended to keeps its mode.
TEST(ListFile, AListAndItsFolderAreTheirOwnersAlone)
{
    const struct Mask {
        mode_t before = ::umask(022);
        ~Mask() { ::umask(before); }
    } mask;
    for (const Writer::Mode mode : {Writer::Replace, Writer::Append}) {
        SCOPED_TRACE(mode == Writer::Replace ? "replace" : "append");
        QTemporaryDir dir;
        const QString p = dir.filePath(QStringLiteral("logs/l.csv"));
        Writer w(p, mode);
        ASSERT_TRUE(w.write({text("secret.doc"), text("C:\\Docs\\")}));
        ASSERT_TRUE(w.commit());
        EXPECT_EQ(modeOf(p), 0600);
        EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("logs"))), 0700);
        EXPECT_EQ(readBytes(p), QByteArray("\"secret.doc\",\"C:\\Docs\\\"\r\n"));
    }
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("l.csv"));
    writeBytes(p, "\"old\"\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0640), 0);
    Writer w(p, Writer::Append);
    ASSERT_TRUE(w.write({text("more")}));
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(modeOf(p), 0640);
}

TEST(ListFile, CommitReportsAFailedWrite)
{
    Writer w(QStringLiteral("/proc/version/cannot/be/here.csv"));
    EXPECT_FALSE(w.write({text("x")}));
    EXPECT_FALSE(w.commit());
}

namespace {
// The files this process holds open (its descriptors), as the kernel lists
// them.
QStringList openFiles()
{
    QStringList out;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        out << QFileInfo(fds.filePath(fd)).symLinkTarget();
    return out;
}
} // namespace

// On a full disc the failure is logged next, and the log needs the room the
// list took: a list that fails lets go of its file at once, while the
// writer still exists, and says why as the system gave it.
TEST(ListFile, AListThatCannotBeWrittenLetsGoOfItsFileAtOnce)
{
    for (const Writer::Mode mode : {Writer::Replace, Writer::Append}) {
        SCOPED_TRACE(mode == Writer::Replace ? "replace" : "append");
        QTemporaryDir dir;
        const QString p = dir.filePath(QStringLiteral("Fullbackuplist1.csv"));
        {
            Writer w(p, mode);
            ASSERT_TRUE(w.isOpen());
            bool committed = true;
            {
                FileSizeLimit limit(64 * 1024);
                ASSERT_TRUE(limit.ok());
                for (int i = 0; i < 5000; ++i)
                    w.write({text(QStringLiteral("a file with a name of some length %1.doc").arg(i)), text("1"),
                             text("C:\\Docs\\"), text("doc"), text("05/03/2009")});
                committed = w.commit();
            }
            EXPECT_FALSE(committed);
            EXPECT_EQ(w.errorString(), QStringLiteral("File too large"));
            // Nothing of the list is held open any more.
            EXPECT_TRUE(openFiles().filter(dir.path()).isEmpty()) << openFiles().join(QLatin1Char(' ')).toStdString();
        }
        // A new list leaves no file behind; an appended one keeps what got
        // down.
        if (mode == Writer::Replace) {
            EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        }
    }
}

TEST(ListFile, ADiscardedListLetsGoOfItsFileAndLeavesTheOldOne)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("Fulllist.csv"));
    writeBytes(p, "\"old\"\r\n");
    Writer w(p);
    ASSERT_TRUE(w.write({text("new")}));
    w.discard();
    EXPECT_TRUE(openFiles().filter(dir.path()).isEmpty()) << openFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(w.commit());
    EXPECT_EQ(readBytes(p), QByteArray("\"old\"\r\n"));
}

TEST(ListFile, LargeListStreams)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("big.csv"));
    {
        Writer w(p);
        for (int i = 0; i < 100000; ++i)
            ASSERT_TRUE(w.write({text(QStringLiteral("f%1.doc").arg(i)), text(QString::number(i))}));
        ASSERT_TRUE(w.commit());
    }
    Reader r(p);
    QStringList rec;
    int n = 0;
    while (r.readLine(rec)) {
        ASSERT_EQ(rec.size(), 2);
        ASSERT_EQ(rec[1].toInt(), n);
        ++n;
    }
    EXPECT_EQ(n, 100000);
}

// The one rule of what a name may be, as the scanner decodes names from the
// file system: every name a list carries (each control character but CR and
// LF, blanks at either end, quotes, commas, a leading dash) passes and goes
// through a list unchanged; CR, LF, separators, bytes that are no UTF-8 and
// the folder steps do not.
TEST(NameRule, ANameIsListedWhenAListCarriesIt)
{
    const struct {
        QByteArray bytes; // as the file system gives it
        NameFault fault;
        const char* shown; // UTF-8
    } cases[] = {
        {"plain.doc", NameFault::None, "plain.doc"},
        {"tab\there.doc", NameFault::None, "tab<TAB>here.doc"},
        {"esc\x1b[0m.doc", NameFault::None, "esc<ESC>[0m.doc"},
        {"\x01start.doc", NameFault::None, "<SOH>start.doc"},
        {"del\x7f.doc", NameFault::None, "del<DEL>.doc"},
        {"bell\x07, form\x0c, vt\x0b.doc", NameFault::None, "bell<BEL>, form<FF>, vt<VT>.doc"},
        {"nel\xc2\x85.doc", NameFault::None, "nel<U+0085>.doc"},
        {"trailing blank.doc ", NameFault::None, "trailing blank.doc "},
        {" leading blank.doc", NameFault::None, " leading blank.doc"},
        {"\ttab first and last\t", NameFault::None, "<TAB>tab first and last<TAB>"},
        {"-dash.doc", NameFault::None, "-dash.doc"},
        {"\"quoted\", comma.doc", NameFault::None, "\"quoted\", comma.doc"},
        {"\"", NameFault::None, "\""},
        {"Grüße 日本 \xf0\x9f\x98\x80.doc", NameFault::None, "Grüße 日本 \xf0\x9f\x98\x80.doc"},
        {"...", NameFault::None, "..."},
        // A leading U+FEFF is part of the name, not a byte-order mark: it
        // is kept, and shown, since it shows as nothing.
        {"\xef\xbb\xbf" "bom.txt", NameFault::None, "<U+FEFF>bom.txt"},
        {"\xef\xbb\xbf\xef\xbb\xbf" "twice.txt", NameFault::None, "<U+FEFF><U+FEFF>twice.txt"},
        {"\xef\xbb\xbf" ".txt", NameFault::None, "<U+FEFF>.txt"},
        {"\xef\xbb\xbf", NameFault::None, "<U+FEFF>"},
        {"in\xef\xbb\xbfside.txt", NameFault::None, "in<U+FEFF>side.txt"},
        {"\xef\xbb\xbf" "tab\t.txt", NameFault::None, "<U+FEFF>tab<TAB>.txt"},
        {"\xef\xbb\xbf" "latin1-\xe9.doc", NameFault::NotText, "<U+FEFF>latin1-<E9>.doc"},
        {"line\nbreak.doc", NameFault::LineBreak, "line<LF>break.doc"},
        {"carriage\rreturn.doc", NameFault::LineBreak, "carriage<CR>return.doc"},
        {"back\\slash.doc", NameFault::Separator, "back\\slash.doc"},
        {"latin1-\xe9t\xe9.doc", NameFault::NotText, "latin1-<E9>t<E9>.doc"},
        {"cut\xe6\x97", NameFault::NotText, "cut<E6><97>"},
        {"overlong\xc0\xaf", NameFault::NotText, "overlong<C0><AF>"},
        {"surrogate\xed\xa0\x80", NameFault::NotText, "surrogate<ED><A0><80>"},
        {"", NameFault::Empty, ""},
        {".", NameFault::Empty, "."},
        {"..", NameFault::Empty, ".."},
        // Separators no file system gives in a name, and a line break
        // beside one.
        {"a/b", NameFault::Separator, "a/b"},
        {QByteArray("a\0b", 3), NameFault::Separator, "a<NUL>b"},
        {"sep\\and\nbreak", NameFault::LineBreak, "sep\\and<LF>break"},
        {"\xc3\xa9/\n", NameFault::LineBreak, "\xc3\xa9/<LF>"},
        {"\xc3\xa9\\", NameFault::Separator, "\xc3\xa9\\"},
    };
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("names.csv"));
    QStringList carried;
    {
        Writer w(p);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.bytes.toStdString());
            QString name;
            EXPECT_EQ(decodeName(c.bytes.constData(), c.bytes.size(), name), c.fault);
            EXPECT_EQ(shownName(c.bytes.constData(), c.bytes.size()), QString::fromUtf8(c.shown));
            // Judged on its bytes when they are all ASCII, the same.
            const bool ascii = std::all_of(c.bytes.cbegin(), c.bytes.cend(), [](char b) { return b >= 0; });
            EXPECT_EQ(asciiNameFault(c.bytes), ascii ? std::optional(c.fault) : std::nullopt);
            if (c.fault == NameFault::NotText)
                continue;
            EXPECT_EQ(nameFault(name), c.fault);
            EXPECT_EQ(isListableName(name), c.fault == NameFault::None);
            EXPECT_EQ(shownName(name), QString::fromUtf8(c.shown));
            EXPECT_EQ(shownOtherwise(name), shownName(name) != name);
            EXPECT_EQ(name.toUtf8(), c.bytes);
            EXPECT_EQ(decodeText(c.bytes), name);
            if (c.fault == NameFault::None) {
                ASSERT_TRUE(w.write({text(name), text(QStringLiteral("C:\\Docs\\") + name + QLatin1Char('\\'))}));
                carried << name;
            }
        }
        ASSERT_TRUE(w.commit());
    }
    // Every listed name comes back from the list as it was, in a name field
    // and as a name of a folder.
    const QVector<QStringList> back = readAllLines(p);
    ASSERT_EQ(back.size(), carried.size());
    for (int i = 0; i < carried.size(); ++i) {
        EXPECT_EQ(back[i].value(0), carried[i]);
        EXPECT_EQ(back[i].value(1), QStringLiteral("C:\\Docs\\") + carried[i] + QLatin1Char('\\'));
        EXPECT_TRUE(isListableFolder(back[i].value(1)));
    }
    // A separator or NUL in a name that did not come from a file system.
    EXPECT_EQ(nameFault(u"a/b"), NameFault::Separator);
    EXPECT_EQ(nameFault(QStringView(u"a\0b", 3)), NameFault::Separator);
    EXPECT_EQ(nameFault(QStringView(u"\xd800x", 2)), NameFault::NotText);
}

TEST(NameRule, AFolderIsADriveAndListableNamesEachEndedBySeparators)
{
    const struct {
        const char* folder;
        bool listable;
    } cases[] = {
        {"C:\\", true},
        {"C:\\Docs\\Work\\", true},
        {"d:\\tab\there\\ blanks \\", true},
        {"C:\\Docs", false},          // no trailing separator
        {"C:Docs\\", false},          // no separator after the drive
        {"\\\\server\\share\\", false}, // no drive
        {"C:\\Docs\\..\\", false},
        {"C:\\Docs\\.\\", false},
        {"C:\\Docs\\\\", false},      // an empty name
        {"C:\\line\nbreak\\", false},
        {"1:\\Docs\\", false},
        {"C:\\a/b\\", false},
        {"", false},
        {"C:\\caf\xc3\xa9\\", true},
        {"\xc3\x89:\\Docs\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(isListableFolder(QString::fromUtf8(c.folder)), c.listable);
        // Read from its bytes: the same verdict for an ASCII folder, none
        // for another.
        const QByteArrayView bytes(c.folder);
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
        EXPECT_EQ(asciiListableFolder(bytes), ascii ? std::optional(c.listable) : std::nullopt);
    }
}

TEST(ListLines, FieldsFollowTheListConventions)
{
    const struct {
        QByteArray line;
        QStringList fields;
        bool sound;
    } cases[] = {
        {R"("a.doc","12","C:\Docs\","doc","01/02/2024")", {"a.doc", "12", "C:\\Docs\\", "doc", "01/02/2024"}, true},
        {R"("a, b.doc","3")", {"a, b.doc", "3"}, true},                      // a comma inside quotes is text
        {R"("say ""hi"".txt","3")", {"say \"hi\".txt", "3"}, true},          // a doubled quote is one quote
        {R"("""a""","b""c","d")", {"\"a\"", "b\"c", "d"}, true},          // several, in several fields
        {R"(  "x" , 5 ,"y")", {"x", "5", "y"}, true},                         // blanks around fields, bare numbers
        {R"("x",)", {"x", ""}, true},                                         // a trailing comma: one more empty field
        {R"("",)", {"", ""}, true},
        {R"("x"y,"z")", {}, false},           // text after the closing quote
        {R"(x"y,"z")", {}, false},            // a quote in a field without quotes
        {R"("never closed)", {}, false},      // a quote never closed
        {"", {""}, true},                     // nothing: one empty field
        {",", {"", ""}, true},
        // More fields than any record holds, quoted, doubled and bare: each
        // in its place.
        {[] {
             QByteArray l;
             for (int i = 0; i < 40; ++i)
                 l += (i ? "," : "") + (i % 3 == 0 ? "\"f" + QByteArray::number(i) + "\""
                                                  : i % 3 == 1 ? "\"q\"\"" + QByteArray::number(i) + "\""
                                                               : QByteArray::number(i));
             return l;
         }(),
         [] {
             QStringList f;
             for (int i = 0; i < 40; ++i)
                 f << (i % 3 == 0 ? QStringLiteral("f%1") : i % 3 == 1 ? QStringLiteral("q\"%1") : QStringLiteral("%1"))
                          .arg(i);
             return f;
         }(),
         true},
    };
    // One list of fields for every line, as a reader keeps it.
    QVector<QByteArrayView> fields;
    QByteArray scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(listfile::splitLine(c.line, fields, scratch), c.sound);
        if (!c.sound)
            continue;
        QStringList got;
        for (QByteArrayView f : fields)
            got << QString::fromUtf8(f);
        EXPECT_EQ(got, c.fields);
    }
}

// A file from a disc is read a line at a time, none longer than the longest
// a list holds: a longer one is handed over cut and marked, and the lines
// after it are read as usual; blank lines are not counted.
TEST(ListLines, NoLineIsLongerThanTheLongestAListHolds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    const QByteArray longest(kLongestLine, 'L');
    writeBytes(path, "\"a\",1\r\n\r\n\"b\"\n" + longest + "\r" + longest + "x\r\n\n" + QByteArray(5 << 20, 'x')
                         + "\r\n\"c\",\"d\"");
    struct Seen {
        QStringList fields;
        bool overlong;
        qint64 number;
        qsizetype bytes;
    };
    QVector<Seen> seen;
    const LinesRead read = readLines(path, [&](const Line& l) {
        Seen s{{}, l.overlong, l.number, 0};
        for (QByteArrayView f : l.fields) {
            s.fields << QString::fromUtf8(f).left(3);
            s.bytes += f.size();
        }
        seen << s;
        return true;
    });
    EXPECT_TRUE(read.opened);
    EXPECT_FALSE(read.readFailed);
    EXPECT_EQ(read.lines, 6);
    ASSERT_EQ(seen.size(), 6);
    EXPECT_EQ(seen[0].fields, (QStringList{"a", "1"}));
    EXPECT_EQ(seen[1].fields, QStringList{"b"});
    EXPECT_EQ(seen[1].number, 2);
    EXPECT_FALSE(seen[2].overlong);
    EXPECT_EQ(seen[2].bytes, kLongestLine);
    EXPECT_TRUE(seen[3].overlong);
    EXPECT_EQ(seen[3].bytes, kLongestLine);
    EXPECT_TRUE(seen[4].overlong);
    EXPECT_EQ(seen[4].bytes, kLongestLine);
    EXPECT_EQ(seen[4].number, 5);
    EXPECT_FALSE(seen[5].overlong);
    EXPECT_EQ(seen[5].fields, (QStringList{"c", "d"}));

    // Stopped by its taker; a file that is not there.
    qint64 taken = 0;
    EXPECT_EQ(readLines(path, [&](const Line&) { return ++taken < 2; }).lines, 2);
    const LinesRead missing = readLines(dir.filePath(QStringLiteral("none.csv")), [](const Line&) { return true; });
    EXPECT_FALSE(missing.opened);
    EXPECT_FALSE(missing.error.isEmpty());
}

// Each line read says where in the file it begins, over the pieces the
// reader reads, after blank lines, for an overlong line and a last line
// without its end, and from wherever the file was opened: a reader of one
// part of a list starts at a line's start and stops at the next part's.
TEST(ListLines, EachLineSaysWhereItBegins)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    QByteArray bytes;
    QVector<qint64> starts;
    for (int i = 0; i < 40000; ++i) {
        if (i % 1000 == 7)
            bytes += "\r\n";
        starts << bytes.size();
        bytes += "\"" + QByteArray::number(i) + "\",\"" + QByteArray(i % 50, 'x') + (i % 3 ? "\"\r\n" : "\"\n");
    }
    starts << bytes.size();
    bytes += QByteArray(kLongestLine + 10, 'L') + "\r\n";
    starts << bytes.size();
    bytes += "\"last\"";
    writeBytes(path, bytes);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    LineReader lines(f);
    QByteArrayView line;
    QVector<qint64> seen;
    while (lines.next(line))
        seen << lines.lineOffset();
    EXPECT_EQ(seen, starts);
    // From the start of line 30000 on.
    QFile part(path);
    ASSERT_TRUE(part.open(QIODevice::ReadOnly));
    ASSERT_TRUE(part.seek(starts[30000]));
    LineReader from(part);
    ASSERT_TRUE(from.next(line));
    EXPECT_EQ(from.lineOffset(), starts[30000]);
    EXPECT_EQ(line, QByteArrayView("\"30000\",\"\""));
    ASSERT_TRUE(from.next(line));
    EXPECT_EQ(from.lineOffset(), starts[30001]);
}

// A text from a disc is shown whole up to a length, else its start and an
// ellipsis; a character of two UTF-16 units is never cut in two.
TEST(ListLines, ATextIsCutAtAWholeCharacter)
{
    const QString clef = QStringLiteral("\U0001D11E");
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("abcde"), QStringLiteral("abcde")},
        {QStringLiteral("abcdef"), QStringLiteral("abcd") + QChar(0x2026)},
        {QStringLiteral("abc") + clef + QStringLiteral("x"), QStringLiteral("abc") + QChar(0x2026)},
        {QStringLiteral("ab") + clef + QStringLiteral("xy"), QStringLiteral("ab") + clef + QChar(0x2026)},
        {QString(20 << 20, QLatin1Char('x')), QStringLiteral("xxxx") + QChar(0x2026)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cutText(c.text, 5), c.shown) << c.text.left(10).toStdString();
}
