/*
 * Holds constant tables of backup families, operation codes and listing windows, with the lookups
 * that read them. Each table is built on the first call of its accessor and is not changed
 * afterwards, so references and pointers into it stay usable while the program runs. A run is
 * known by its number: code() finds the row, whose family leads to the spec and whose form name
 * leads to the listing window. The tables are joined only by these values, so they must be changed
 * together. Lookups by code or form report an unknown key, whereas family() relies on a row being
 * there.
 */
#include "base/BackupKind.h"

namespace kinds {

namespace {

// Both the disc tool of three families and a root file in viewerFiles() take the name from here,
// so the program a disc names and the program copied onto it stay the same.
const QString kViewer = QStringLiteral("Cvviewer.exe");

// The rows whose disc tool is the viewer append this list to their own work files. The large-file
// row has another tool and therefore lists the runtime folder and the icon itself.
QVector<RootFile> viewerFiles()
{
    // A row without a third value leaves toolNeeds false, so a disc may go without the icon or
    // Autorun.inf, but not without the viewer or its runtime folder.
    return {{true, kViewer, true},
            {true, kDiscRuntimeFolder, true},
            {true, QStringLiteral("CQ.ICO")},
            {true, QStringLiteral("Autorun.inf")}};
}

} // namespace

// The table is a function-local static, so it is built once even when threads make the first call
// together. Members a row leaves out keep their empty or zero defaults, which readers take to mean
// that the family has none: the large-file row sets no perDiscList, and perDiscListName() then
// gives an empty name. Members that are set must follow the order in which FamilySpec declares
// them, as designated initialisers require.
const QVector<FamilySpec>& families()
{
    // The blank at the end matters, because each row appends its own number: 106 for full, 107 for
    // incremental, 106.1 for large files and 106.2 for encrypted sets.
    const QString refused = QStringLiteral("Error Burn Failed, Contents Already backed Up - BQError ");
    // This text already carries its number, since the full and incremental rows share it
    // unchanged.
    const QString plainListMissing =
        QStringLiteral("Error Backupup List does not exist, Reset Backupup and start again - BQError 414");
    // The number is left open because the encrypted row uses the text twice, with 411 for a disc
    // list and with 412 for a record without a name.
    const QString encListMissing =
        QStringLiteral("Error Encrypted backuplist does not exist, Reset Encrypted Backup and start again - BQError ");
    // setListFields counts the disc field, which comes last: counting from 0, the disc is field 5
    // of a full record and field 6 of an incremental one. A fileLimit left out is 0 and leaves the
    // limit to the listing. The encrypted limit is inclusive, so a file of exactly 2,000,000,000
    // bytes is set aside and one of 1,999,999,999 is not. A "%1" in a root file name stays in the
    // table and is filled in by rootFileName() for each disc.
    static const QVector<FamilySpec> table = {
        FamilySpec{
            .family = Family::Full,
            .title = QStringLiteral("Full Backup"),
            .stateTable = QStringLiteral("CDWRITE"),
            .perDiscList = QStringLiteral("Fullbackuplist"),
            .setList = QStringLiteral("Fulllist.csv"),
            .oversizedList = QStringLiteral("Fulllargelist.csv"),
            .loadPattern = QStringLiteral("full*.csv"),
            // A complete full set also ends the incremental set built on the
            // one before it (with what each listing kept of its files).
            .tidyPatterns = {QStringLiteral("full*.csv"), QStringLiteral("inc*.csv"), QStringLiteral("full*.times"),
                             QStringLiteral("inc*.times")},
            // What the incremental sets built on it hold files against.
            .keptForNext = {QStringLiteral("Fulllist.csv"), QStringLiteral("Fulllist.times"),
                            QStringLiteral("Fulllist.discs")},
            .discTool = kViewer,
            .rootFiles = QVector<RootFile>{{false, QStringLiteral("FullLargelist.csv")},
                                           {false, QStringLiteral("FullBackuplist%1.csv")},
                                           {false, QStringLiteral("FullList.csv")}}
                + viewerFiles(),
            .scanTest = ScanTest::None,
            .grouping = GroupingOrder::ByExtension,
            .setListFields = 6,
            .plainDates = false,
            .nothingToBackupText = QStringLiteral("Full Backup - Nothing to Backup"),
            .completeSetRefusal = refused + QStringLiteral("106"),
            .listCountFailure =
                QStringLiteral("Error Full backuplist does not exist, Reset Full Backup and start again - BQError 412"),
            .listReadFailure = plainListMissing,
            .unreadableList = QStringLiteral("Fullunreadable.csv"),
        },
        FamilySpec{
            .family = Family::Incremental,
            .title = QStringLiteral("Incremental Backup"),
            .stateTable = QStringLiteral("CDWRITEINC"),
            .perDiscList = QStringLiteral("Incbackuplist"),
            .setList = QStringLiteral("IncFulllist.csv"),
            .oversizedList = QStringLiteral("Inclargelist.csv"),
            .loadPattern = QStringLiteral("inc*.csv"),
            // The incremental lists live until the next full set is complete;
            // what its listing kept of its files goes with the set.
            .tidyPatterns = {QStringLiteral("inc*.times")},
            .discTool = kViewer,
            .rootFiles = QVector<RootFile>{{false, QStringLiteral("Inclargelist.csv")},
                                           {false, QStringLiteral("Incbackuplist%1.csv")},
                                           {false, QStringLiteral("IncFullList.csv")}}
                + viewerFiles(),
            .scanTest = ScanTest::ChangedSinceFull,
            .grouping = GroupingOrder::ByExtension,
            .setListFields = 7,
            .plainDates = true,
            .nothingToBackupText = QStringLiteral("Incremental - Nothing to Backup"),
            .completeSetRefusal = refused + QStringLiteral("107"),
            .listCountFailure = QStringLiteral("Error Incremental backuplist does not exist, Reset Incremental Backup "
                                               "and start again - BQError 413"),
            .listReadFailure = plainListMissing,
            .unreadableList = QStringLiteral("Incunreadable.csv"),
        },
        FamilySpec{
            .family = Family::LargeFile,
            .title = QStringLiteral("Large File Backup"),
            .stateTable = QStringLiteral("CDWRITELGE"),
            .setList = QStringLiteral("LargefullList.csv"),
            .pieceCatalogue = QStringLiteral("LARGEFILEBACKUP.csv"),
            .loadPattern = QStringLiteral("large*.csv"),
            .tidyPatterns = {QStringLiteral("large*.csv")},
            .workFolder = QStringLiteral("largefiles"),
            .discTool = QStringLiteral("Cvrj.exe"),
            // Cvrj asks for the private key's password before it joins.
            .rootFiles = {{false, QStringLiteral("Largefilebackup.csv")},
                          {true, QStringLiteral("Cvrj.exe"), true},
                          {true, kDiscRuntimeFolder, true},
                          {true, QStringLiteral("CQ.ICO")},
                          {false, QStringLiteral("LargeFULLList.csv")},
                          {false, kKeyFile, true}},
            .scanTest = ScanTest::LargerThanOneDisc,
            .grouping = GroupingOrder::ByExtension,
            .setListFields = 0,
            .plainDates = false,
            // The large-file window logs the full backup's text.
            .nothingToBackupText = QStringLiteral("Full Backup - Nothing to Backup"),
            .completeSetRefusal = refused + QStringLiteral("106.1"),
            .listReadFailure = QStringLiteral(
                "Error Largefile backuplist does not exist, Reset Largefile Backup and start again - BQError 412a1"),
        },
        FamilySpec{
            .family = Family::Encrypted,
            .title = QStringLiteral("Encrypted Backup"),
            .stateTable = QStringLiteral("CDWRITEENC"),
            .perDiscList = QStringLiteral("Ebackuplist"),
            .setList = QStringLiteral("EFulllist.csv"),
            .oversizedList = QStringLiteral("elargelist.csv"),
            .loadPattern = QStringLiteral("e*.csv"),
            .tidyPatterns = {QStringLiteral("e*.csv")},
            .workFolder = QStringLiteral("ENCODE"),
            .discTool = kViewer,
            .rootFiles = QVector<RootFile>{{false, QStringLiteral("Elargelist.csv")},
                                           {false, QStringLiteral("Ebackuplist%1.csv")},
                                           {false, QStringLiteral("EFullList.csv")},
                                           {false, QStringLiteral("errorencrypt.csv")},
                                           // CvViewer deciphers with the key the password and KEY give.
                                           {false, kKeyFile, true}}
                + viewerFiles(),
            .scanTest = ScanTest::None,
            .grouping = GroupingOrder::LargestFirst,
            .setListFields = 6,
            .plainDates = false,
            // The encrypted windows log the full backup's text.
            .nothingToBackupText = QStringLiteral("Full Backup - Nothing to Backup"),
            .completeSetRefusal = refused + QStringLiteral("106.2"),
            .listCountFailure = encListMissing + QStringLiteral("411"),
            .listReadFailure = encListMissing + QStringLiteral("412"),
            // Encrypted sets leave out files of 2,000,000,000 bytes and more.
            .fileLimit = 2000000000LL,
            .unreadableList = QStringLiteral("Eunreadable.csv"),
        },
    };
    return table;
}

// Searches by the family member, so the order of the rows does not matter and the enum value is
// not used as an index (Full is 1 but stands first).
const FamilySpec& family(Family f)
{
    for (const FamilySpec& s : families()) {
        if (s.family == f)
            return s;
    }
    // Each of the four Family values has a row, so the loop returns before this point. Getting
    // here is undefined behaviour and not a reported error: a new enumerator needs its row in
    // families() first, and a number cast to Family must be checked by the caller.
    Q_UNREACHABLE();
}

// The numbers have gaps (13, 15 and 17 to 19 have no row), so a code has to be searched for and
// cannot serve as an index. Large files have no automatic start, only a manual one and the two
// continued ones.
const QVector<RunCode>& codes()
{
    // The last value must be spelt exactly as in listingForms(), or listingForm() will not find
    // the window. Codes that differ only in the shutdown share a window: 3 and 4 both name
    // FilelistingAuto.
    static const QVector<RunCode> table = {
        {2, Family::Full, Start::Manual, QStringLiteral("FullBackup Manual"), QString(), QStringLiteral("Filelisting")},
        {3, Family::Full, Start::Auto, QStringLiteral("FullBackup Auto"), QStringLiteral("FullScheduled Auto"),
         QStringLiteral("FilelistingAuto")},
        {4, Family::Full, Start::AutoShutdown, QStringLiteral("FullBackup & Shutdown"),
         QStringLiteral("FullScheduled & Shutdown"), QStringLiteral("FilelistingAuto")},
        {5, Family::Full, Start::Continue, QStringLiteral("FullBackup Continued"),
         QStringLiteral("FullScheduled Continued"), QString()},
        {6, Family::Full, Start::ContinueShutdown, QStringLiteral("FullBackup Continued & Shutdown"),
         QStringLiteral("FullScheduled Continued & Shutdown"), QString()},
        {7, Family::Incremental, Start::Manual, QStringLiteral("Incremental Manual"), QString(),
         QStringLiteral("Incremental")},
        {8, Family::Incremental, Start::Auto, QStringLiteral("Incremental Backup Auto"), QString(),
         QStringLiteral("IncrementalAuto")},
        {9, Family::Incremental, Start::AutoShutdown, QStringLiteral("Incremental Auto & Shutdown"), QString(),
         QStringLiteral("IncrementalAuto")},
        {10, Family::Incremental, Start::Continue, QStringLiteral("Incremental Continued"), QString(), QString()},
        {11, Family::Incremental, Start::ContinueShutdown, QStringLiteral("Incremental Continued & Shutdown"),
         QString(), QString()},
        {12, Family::LargeFile, Start::Manual, QStringLiteral("LargeFile Backup Manual"), QString(),
         QStringLiteral("LargeFile")},
        {14, Family::LargeFile, Start::Continue, QStringLiteral("LargeFile Continued"), QString(), QString()},
        {16, Family::LargeFile, Start::ContinueShutdown, QStringLiteral("LargeFile Continued & Shutdown"), QString(),
         QString()},
        {20, Family::Encrypted, Start::Manual, QStringLiteral("ENCRYPT Backup Manual"), QString(),
         QStringLiteral("FilelistingMANEncrypt")},
        {21, Family::Encrypted, Start::Auto, QStringLiteral("ENCRYPT Backup Auto"), QStringLiteral("Encrypt Scheduled"),
         QStringLiteral("FilelistingAutoEncrypt")},
        {22, Family::Encrypted, Start::AutoShutdown, QStringLiteral("ENCRYPT Auto & Shutdown"),
         QStringLiteral("Encrypt Scheduled & Shutdown"), QStringLiteral("FilelistingAutoEncrypt")},
        {23, Family::Encrypted, Start::Continue, QStringLiteral("ENCRYPT Continued"),
         QStringLiteral("Encrypt Scheduled Continued"), QString()},
        {24, Family::Encrypted, Start::ContinueShutdown, QStringLiteral("ENCRYPT Auto Continued & Shutdown"),
         QStringLiteral("Encrypt Scheduled Continued & Shutdown"), QString()},
    };
    return table;
}

// There is one row for each form name used in codes(). The family and the unattended flag repeat
// what the codes of that form say, so both tables must be kept in step: code 22 is an encrypted
// run with an automatic start, and its form is marked encrypted and unattended.
const QVector<ListingForm>& listingForms()
{
    // The last value does not follow from the others: the automatic window of the full family has
    // false, that of the incremental family true. Set it deliberately when adding a row.
    static const QVector<ListingForm> table = {
        {QStringLiteral("Filelisting"), Family::Full, false, QStringLiteral("StartBurnFromFilelisting"),
         QStringLiteral("Timer3"), true},
        {QStringLiteral("FilelistingAuto"), Family::Full, true, QStringLiteral("StartBurnFromFilelistingAuto"),
         QStringLiteral("Timer2"), false},
        {QStringLiteral("Incremental"), Family::Incremental, false, QStringLiteral("StartBurnFromIncremental"),
         QStringLiteral("Timer5"), true},
        {QStringLiteral("IncrementalAuto"), Family::Incremental, true, QStringLiteral("StartBurnFromIncrementalAuto"),
         QStringLiteral("Timer7"), true},
        {QStringLiteral("LargeFile"), Family::LargeFile, false, QStringLiteral("StartBurnFromLargeFile"),
         QStringLiteral("Timer8"), true},
        {QStringLiteral("FilelistingMANEncrypt"), Family::Encrypted, false, QStringLiteral("StartBurnFromEncryptManual"),
         QStringLiteral("Timer11"), false},
        {QStringLiteral("FilelistingAutoEncrypt"), Family::Encrypted, true, QStringLiteral("StartBurnFromEncryptAuto"),
         QStringLiteral("Timer12"), false},
    };
    return table;
}

// No number occurs twice, so the first match is the only one. The pointer leads into the static
// table: it must not be deleted, and it must be tested before use. The other lookups by code go
// through here and so agree on which codes are unknown.
const RunCode* code(int backupMode)
{
    for (const RunCode& r : codes()) {
        if (r.code == backupMode)
            return &r;
    }
    return nullptr;
}

// The result is kept apart from the family because no Family value is free to mean "none": 0 is
// Incremental. Code 14 gives true and LargeFile; code 13 gives false and leaves *out as it was.
bool familyOf(int backupMode, Family* out)
{
    const RunCode* r = code(backupMode);
    if (!r)
        return false;
    // A caller that only asks whether the code names a run may pass nullptr.
    if (out)
        *out = r->family;
    return true;
}

const FamilySpec* familySpecOf(int backupMode)
{
    const RunCode* r = code(backupMode);
    // The row is tested first because family() has no answer for a missing one.
    return r ? &family(r->family) : nullptr;
}

// The comparison is exact, including upper and lower case. The empty form of a continued code
// matches no row and gives nullptr.
const ListingForm* listingForm(const QString& form)
{
    for (const ListingForm& f : listingForms()) {
        if (f.form == form)
            return &f;
    }
    return nullptr;
}

// Covers new and continued sets alike: codes 9 and 11 give true, 8 and 10 give false. An unknown
// code gives false.
bool isShutdownCode(int backupMode)
{
    const RunCode* r = code(backupMode);
    return r && (r->start == Start::AutoShutdown || r->start == Start::ContinueShutdown);
}

// Whether the run also shuts down makes no difference: 5 and 6 give true, 4 gives false.
bool isContinueCode(int backupMode)
{
    const RunCode* r = code(backupMode);
    return r && (r->start == Start::Continue || r->start == Start::ContinueShutdown);
}

// Every start but Manual counts, so continued runs are unattended too, such as code 14. False does
// not prove a manual run, since an unknown code gives it as well.
bool isUnattendedCode(int backupMode)
{
    const RunCode* r = code(backupMode);
    return r && r->start != Start::Manual;
}

// The disc number is written without padding and is not checked: Encrypted with disc 2 gives
// "Ebackuplist2.csv".
QString perDiscListName(Family f, int disc)
{
    const FamilySpec& s = family(f);
    // Without this test a large-file set would get names such as "3.csv".
    if (s.perDiscList.isEmpty())
        return QString();
    return s.perDiscList + QString::number(disc) + QStringLiteral(".csv");
}

QString rootFileName(const RootFile& r, int disc)
{
    // QString::arg() logs a warning when the text has no place marker, so fixed names such as
    // "CQ.ICO" are returned untouched. "Incbackuplist%1.csv" with disc 4 becomes
    // "Incbackuplist4.csv".
    return r.name.contains(QLatin1String("%1")) ? r.name.arg(disc) : r.name;
}

} // namespace kinds
