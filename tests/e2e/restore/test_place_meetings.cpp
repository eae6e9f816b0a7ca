// Files of two drives that meet on one disc, backed up by the real program
// and brought back by the disc's own Cvviewer.exe: a file where the other
// drive's folder of the same name goes (either way round), a user's own
// Errors folder against the writer's Errors folder, two files of one name
// that both cannot go to their folders; plain and enciphered (where a folder
// named like the file's enciphered copy meets it). Every file comes back
// with its own bytes or is named on the disc's error list, every file the
// error list says is in an Errors folder lies there with its own bytes, and
// the run names every file that could go nowhere.
//
// And a disc whose two records name one place, whose lists are damaged:
// the viewer gives the place's file to neither record, and says so.

#include "TwoDrives.h"

#include <QProcess>

namespace {

const QString kNoFreePlace = QStringLiteral("Could Not Copy, ITS PLACE AND ITS ERRORS FOLDER NAME ARE TAKEN");
const QString kNoFreePlaceEvent = QStringLiteral("File has no free place on the disc, not copied - ");

// A file of a meeting: its drive and path, where a folder "{x.txt}" is named
// as a file x.txt is on the disc ("x.txt", its enciphered copy "x.txt.dec"),
// so that the folder meets the file in both kinds of set.
struct Member {
    char drive;
    const char* rel;
};

struct Meeting {
    const char* what;
    std::vector<Member> members;
    bool encrypted;
};

std::ostream& operator<<(std::ostream& os, const Meeting& m)
{
    return os << m.what << (m.encrypted ? ", enciphered" : ", plain");
}

const Meeting kMeetings[] = {
    // D:'s file of C:\A\x.txt's folder cannot go to its folder: never into
    // the place of C:\A\y.txt.
    {"a file where another drive's folder goes", {{'C', "A/x.txt"}, {'C', "A/y.txt"}, {'D', "A/{x.txt}/y.txt"}}, false},
    {"a file where another drive's folder goes", {{'C', "A/x.txt"}, {'C', "A/y.txt"}, {'D', "A/{x.txt}/y.txt"}}, true},
    // D:'s file cannot go where C:'s folder is, and its name in the Errors
    // folder is the place of the user's own C:\Errors\x.txt.
    {"a folder where another drive's file goes, and the user's own Errors folder",
     {{'C', "B/{x.txt}/z.txt"}, {'D', "B/x.txt"}, {'C', "Errors/x.txt"}}, false},
    {"a folder where another drive's file goes, and the user's own Errors folder",
     {{'C', "B/{x.txt}/z.txt"}, {'D', "B/x.txt"}, {'C', "Errors/x.txt"}}, true},
    // Both k.txt of D: go to the Errors folder: the second finds its name
    // there taken.
    {"two files of one name that both cannot go to their folders",
     {{'C', "P/m.txt"}, {'C', "Q/m.txt"}, {'D', "P/{m.txt}/k.txt"}, {'D', "Q/{m.txt}/k.txt"}}, false},
    {"two files of one name that both cannot go to their folders",
     {{'C', "P/m.txt"}, {'C', "Q/m.txt"}, {'D', "P/{m.txt}/k.txt"}, {'D', "Q/{m.txt}/k.txt"}}, true},
};

// The folder an error-list text says the writer put the file in:
// "File Copied to Error Dirtxt\Errors" and "File Copied txt\Errors" give
// "txt"; empty for any other text.
QString errorsFolderOf(const QString& text)
{
    const QString tail = QStringLiteral("\\Errors");
    if (!text.endsWith(tail))
        return QString();
    for (const QString& head : {QStringLiteral("File Copied to Error Dir"), QStringLiteral("File Copied ")}) {
        if (text.startsWith(head))
            return text.mid(head.size(), text.size() - head.size() - tail.size());
    }
    return QString();
}

} // namespace

class PlaceMeetings : public TwoDrivesTest, public ::testing::WithParamInterface<Meeting> {};

TEST_P(PlaceMeetings, EveryFileComesBackWithItsOwnBytesOrIsNamed)
{
    const Meeting& m = GetParam();
    QByteArray fileKey;
    if (m.encrypted) {
        ASSERT_NO_FATAL_FAILURE(savePrivateKey(kPassword(), 1000, &fileKey));
    }
    // Each file of its own bytes and size, the larger the earlier it comes,
    // so that an enciphered set (whose discs take the largest file first)
    // lists them in the order a plain set (in the scan's order) does.
    QVector<Source> sources;
    quint32 seed = 7;
    for (const Member& member : m.members) {
        QString rel = QString::fromUtf8(member.rel);
        const qsizetype open = rel.indexOf(QLatin1Char('{'));
        if (open >= 0) {
            const qsizetype close = rel.indexOf(QLatin1Char('}'), open);
            const QString met = rel.mid(open + 1, close - open - 1);
            rel.replace(open, close - open + 1, m.encrypted ? met + QStringLiteral(".dec") : met);
        }
        sources.push_back({QLatin1Char(member.drive), rel, encryptedtest::pattern(seed, 30000 - 977 * int(seed))});
        ++seed;
    }
    ASSERT_NO_FATAL_FAILURE(writeSources(sources));

    const QString disc = tmpPath(QStringLiteral("disc"));
    ASSERT_NO_FATAL_FAILURE(backUp(m.encrypted, disc));
    const QStringList events = logTexts();
    const QVector<QStringList> errors = errorList(disc);
    auto sourceOf = [&sources](const QStringList& e) -> const Source* {
        for (const Source& s : std::as_const(sources)) {
            if (e.value(1) == s.name() && e.value(2) == s.folder())
                return &s;
        }
        return nullptr;
    };
    // Every file the error list says is in an Errors folder lies there with
    // its own bytes: no two of them share the name, and none has the place
    // of a file of the list; every file that could go nowhere the run names.
    qsizetype namedFiles = 0;
    for (const QStringList& e : errors) {
        const Source* s = sourceOf(e);
        ASSERT_NE(s, nullptr) << e.join(QLatin1Char('|')).toStdString();
        ++namedFiles;
        const QString errorsFolder = errorsFolderOf(e.value(0));
        if (!errorsFolder.isEmpty()) {
            const QString copy = disc + QLatin1Char('/') + errorsFolder + QStringLiteral("/Errors/") + s->name()
                                 + (m.encrypted ? QStringLiteral(".dec") : QString());
            EXPECT_TRUE((m.encrypted ? encryptedtest::decipher(copy, fileKey) : encryptedtest::readAll(copy)) == s->bytes)
                << s->file().toStdString() << ": its copy in the Errors folder is not its own";
        }
        if (e.value(0) == kNoFreePlace) {
            EXPECT_TRUE(events.contains(kNoFreePlaceEvent + s->file())) << events.join(QLatin1Char('|')).toStdString();
        }
    }
    // Something met: at least one file could not go to its folder.
    EXPECT_GE(namedFiles, 1) << "nothing met on the disc";

    // The disc's viewer restores every file into the original folders of a
    // machine that has the same folders: each with its own bytes, or named
    // on the disc's error list; never both, never neither.
    const QString second = QStringLiteral("restored");
    const disctool::Run restored = viewer(disc, m.encrypted, sources, second, restoreSteps());
    EXPECT_TRUE(restored.report.contains(QStringLiteral("end"))) << disctool::said(restored);
    EXPECT_EQ(restored.exitCode, namedFiles > 0 ? 1 : 0) << disctool::said(restored);
    for (const Source& s : std::as_const(sources)) {
        const QString target = pathOn(s, second);
        const bool back = QFileInfo(target).isFile();
        EXPECT_NE(back, named(errors, s)) << s.file().toStdString() << " restored " << back << ", named "
                                          << named(errors, s) << "\n"
                                          << disctool::said(restored);
        if (back) {
            EXPECT_TRUE(encryptedtest::readAll(target) == s.bytes) << s.file().toStdString() << " holds another file's bytes";
        }
    }
    EXPECT_EQ(disctool::reported(restored, QStringLiteral("Label23")), QString::number(sources.size() - namedFiles))
        << disctool::said(restored);
    EXPECT_EQ(disctool::reported(restored, QStringLiteral("Label14")), QString::number(namedFiles))
        << disctool::said(restored);

    // Its check finds a problem for each file named, and the disc's logs
    // account for every one: nothing lies on the disc that no list names.
    const disctool::Run checked = viewer(disc, m.encrypted, sources, second, checkSteps());
    EXPECT_EQ(disctool::reported(checked, QStringLiteral("Label20")), QString::number(sources.size()))
        << disctool::said(checked);
    EXPECT_EQ(disctool::reported(checked, QStringLiteral("Label16")), QString::number(namedFiles))
        << disctool::said(checked);
    EXPECT_EQ(disctool::reported(checked, QStringLiteral("SB1Panel1")), QStringLiteral("File Check Completed"))
        << disctool::said(checked);
}

namespace {
std::string meetingName(const ::testing::TestParamInfo<Meeting>& info)
{
    static const char* const names[] = {"FileWhereAFolderGoes",
                                        "FileWhereAFolderGoesEnciphered",
                                        "FolderWhereAFileGoesBesideErrors",
                                        "FolderWhereAFileGoesBesideErrorsEnciphered",
                                        "TwoFilesFallBackToErrors",
                                        "TwoFilesFallBackToErrorsEnciphered"};
    return names[info.index];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(TwoDrives, PlaceMeetings, ::testing::ValuesIn(kMeetings), meetingName);

// A full set made as an ordinary user: C:\Docs\same.txt cannot be read at
// the burn, so D:\Docs\same.txt, of the same size, has the place both name.
// On copies of the disc whose lists are damaged, the viewer gives the
// place's file to neither record: never another file's bytes, and a restore
// of a record that did not come back ends with 1. On the sound disc C:'s
// record is refused and D:'s comes back.
TEST_F(TwoDrivesTest, ADamagedDiscGivesASharedPlaceToNobody)
{
    if (!continueAsUnprivileged())
        return;
    const Source cFile{u'C', QStringLiteral("Docs/same.txt"), encryptedtest::pattern(1, 5000)};
    const Source dFile{u'D', QStringLiteral("Docs/same.txt"), encryptedtest::pattern(2, 5000)};
    const Source other{u'C', QStringLiteral("Docs/other.txt"), encryptedtest::pattern(3, 4000)};
    const QVector<Source> sources{other, cFile, dFile};
    ASSERT_NO_FATAL_FAILURE(writeSources(sources));
    const QString cPath = pathOn(cFile, QStringLiteral("home"));
    ASSERT_TRUE(QFile::setPermissions(cPath, QFileDevice::Permissions()));
    const QString disc = tmpPath(QStringLiteral("disc"));
    ASSERT_NO_FATAL_FAILURE(backUp(false, disc));
    const QString errorListName = QFileInfo(platform::findNoCase(disc, QStringLiteral("errorlist1.csv"))).fileName();
    const QString discListName = QFileInfo(platform::findNoCase(disc, QStringLiteral("Fullbackuplist1.csv"))).fileName();
    ASSERT_EQ(errorList(disc), (QVector<QStringList>{{QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied"),
                                                      cFile.name(), cFile.folder()}}));

    auto readFile = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray errorLines = readFile(disc + QLatin1Char('/') + errorListName);
    const QByteArray discLines = readFile(disc + QLatin1Char('/') + discListName);
    // C:'s record, then D:'s, in the disc's list.
    QByteArray cRecord;
    for (const QByteArray& line : discLines.split('\n')) {
        if (line.contains("same.txt") && line.contains("C:\\Docs\\"))
            cRecord = line + '\n';
    }
    ASSERT_FALSE(cRecord.isEmpty());
    const struct {
        const char* what;
        const char* list; // the list damaged: "error" or "disc"
        QByteArray lines; // its bytes on the copy (null: the list is gone)
        bool dBack;       // D:'s record comes back
    } copies[] = {
        {"sound", "error", errorLines, true},
        {"error list missing", "error", QByteArray(), false},
        {"error list empty", "error", QByteArray(""), false},
        {"error list cut inside its first record", "error", errorLines.left(20), false},
        {"error list with an over-long first line", "error",
         "\"" + QByteArray(70 * 1024, 'x') + "\",\"same.txt\",\"D:\\Docs\\\"\r\n" + errorLines, false},
        {"a record listed twice", "disc", QByteArray(discLines).replace(cRecord, cRecord + cRecord), false},
    };
    int n = 0;
    for (const auto& c : copies) {
        SCOPED_TRACE(c.what);
        // A copy of the disc, its files linked, the damaged list its own.
        const QString copy = tmpPath(QStringLiteral("copy%1").arg(++n));
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-al"), disc, copy}), 0);
        ASSERT_TRUE(QFile::setPermissions(copy, QFileInfo(copy).permissions() | QFileDevice::WriteOwner));
        const QString damaged = copy + QLatin1Char('/') + (QByteArrayView(c.list) == "error" ? errorListName : discListName);
        ASSERT_TRUE(QFile::remove(damaged));
        if (!c.lines.isNull()) {
            QFile f(damaged);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(c.lines), c.lines.size());
        }
        // Each record of the place asked for alone.
        for (const Source* s : {&cFile, &dFile}) {
            SCOPED_TRACE(s->file().toStdString());
            const QString machine = QStringLiteral("restored%1").arg(++n);
            const disctool::Run restored =
                viewer(copy, false, sources, machine, restoreSteps({s->name() + QLatin1Char('|') + s->folder()}));
            EXPECT_TRUE(restored.report.contains(QStringLiteral("end"))) << disctool::said(restored);
            const bool back = s == &dFile && c.dBack;
            const QStringList inFolder = QDir(QFileInfo(pathOn(*s, machine)).path()).entryList(QDir::Files);
            for (const QString& f : inFolder)
                EXPECT_TRUE(readFile(QFileInfo(pathOn(*s, machine)).path() + QLatin1Char('/') + f) == s->bytes)
                    << f.toStdString() << " holds another file's bytes\n" << disctool::said(restored);
            EXPECT_EQ(inFolder.size(), back ? 1 : 0) << inFolder.join(QLatin1Char(' ')).toStdString() << "\n"
                                                     << disctool::said(restored);
            EXPECT_EQ(restored.exitCode, back ? 0 : 1) << disctool::said(restored);
            EXPECT_EQ(disctool::reported(restored, QStringLiteral("Label23")), back ? QStringLiteral("1") : QStringLiteral("0"))
                << disctool::said(restored);
        }
    }
}
