#include "engine/DiscComposer.h"

#include "burner/MCDBControl.h"
#include "base/KeyStore.h"
#include "base/PlaceRule.h"
#include "engine/WorkTree.h"
#include "base/encypher.h"
#include "engine/DriveList.h"
#include "engine/ListingRules.h"
#include "base/ListFile.h"
#include "platform/ListedFile.h"
#include "platform/Paths.h"
#include "platform/PlainFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace compose {

const QString kCrowdedFolderText = QStringLiteral("Could Not Copy, FOLDER HOLDS TOO MANY LONG NAMES");

namespace {

const QString kBs = QStringLiteral("\\");

QString joinImage(const QString& path, const QString& name)
{
    QString p = path;
    while (p.endsWith(kBs) || p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p + kBs + name;
}

// The disc's own files are read on other machines and by other users: on
// the disc they are readable by everyone (programs and folders also
// executable), whatever their mode at home, where a private key file or a
// program folder may be its owner's alone.
constexpr int kDiscFileMode = 0644;
constexpr int kDiscProgramMode = 0755;
constexpr int kDiscFolderMode = 0755;

int discOwnFileMode(const QFileInfo& source, bool program)
{
    const bool executable = source.permissions()
                            & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    return program || executable ? kDiscProgramMode : kDiscFileMode;
}

// The error-list row of a damaged line of a list the writer reads (its
// damage as every reader of a list names it, after "Could Not Copy, "), with
// the name and folder the line gives as far as it could be read: nothing of
// it is burnt. The texts are cut so that the row is never a damaged line of
// the error list in turn.
QStringList damagedLineRow(const listfile::Reader& reader, const QStringList& row, int nameField, int folderField)
{
    constexpr qsizetype kLongestFolderShown = 4096;
    return {QStringLiteral("Could Not Copy, ") + reader.damage(),
            listfile::cutText(listfile::shownName(row.value(nameField)), listfile::kLongestDiscName),
            listfile::cutText(listfile::shownName(row.value(folderField)), kLongestFolderShown)};
}


QString wildcardToRegex(const QString& pattern)
{
    return QRegularExpression::wildcardToRegularExpression(pattern, QRegularExpression::DefaultWildcardConversion);
}

} // namespace

DiscComposer::DiscComposer(MCDBControl& mcdb, int backupMode, int currentDisc, const QString& dataFolder,
                           const QString& programBin, const platform::DriveMap& drives)
    : m_mcdb(mcdb)
    , m_mode(backupMode)
    , m_spec(kinds::familySpecOf(backupMode))
    , m_kind(m_spec ? m_spec->family : Kind::Full)
    , m_disc(currentDisc)
    , m_dataFolder(dataFolder)
    , m_bin(dataFolder + QStringLiteral("/bin"))
    , m_programBin(programBin)
    , m_drives(drives)
{
    m_encodeDir = platform::findNoCase(m_bin, QStringLiteral("ENCODE"));
}

DiscComposer::~DiscComposer()
{
    closeLists();
    if (m_dirFd >= 0)
        ::close(m_dirFd);
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

QString DiscComposer::binFile(const QString& name) const
{
    return platform::findNoCase(m_bin, name);
}

QString DiscComposer::workListPath() const
{
    if (!m_spec)
        return QString();
    if (!m_spec->pieceCatalogue.isEmpty())
        return binFile(m_spec->pieceCatalogue);
    return binFile(kinds::perDiscListName(m_kind, m_disc));
}

QString errorListOf(const QString& dataFolder, int disc)
{
    return dataFolder + QStringLiteral("/bin/errorlist") + QString::number(disc) + QStringLiteral(".csv");
}

QString DiscComposer::errorListPath() const
{
    return errorListOf(m_dataFolder, m_disc);
}

QString DiscComposer::copyListPath() const
{
    return m_bin + QStringLiteral("/CDlist.csv");
}

QString DiscComposer::sourceOf(const QString& name, const QString& folder, const QString& suffix) const
{
    // The record's own enciphered copy, made by the encryption pass.
    if (m_kind == Kind::Encrypted)
        return placerule::workCopyFolder(m_encodeDir, suffix, folder) + placerule::workCopyName(name);
    return m_drives.toNative(folder + name);
}

DiscComposer::Source DiscComposer::sourceBelow(const QString& root, const QString& nativePath) const
{
    Source src;
    src.root = root;
    src.relative = platform::pathBelow(root, nativePath);
    return src;
}

int DiscComposer::rootFolder(const Source& source, platform::ListedOpen* why)
{
    if (source.root != m_rootPath) {
        if (m_rootFd >= 0)
            ::close(m_rootFd);
        m_rootPath = source.root;
        m_rootWhy = platform::ListedOpen();
        const QByteArray native = QFile::encodeName(source.root);
        if (source.drive.isEmpty()) {
            m_rootFd = ::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_rootFd >= 0)
                m_rootWhy.outcome = platform::ListedOpen::Opened;
            else
                m_rootWhy.error = errno;
        } else {
            m_rootFd = platform::openDriveFolder(
                native, platform::listedfiles::findDriveFolder(int(m_kind), source.drive), &m_rootWhy);
        }
        if (m_dirFd >= 0)
            ::close(m_dirFd);
        m_dirFd = -1;
        m_dirPath.clear();
    }
    *why = m_rootWhy;
    return m_rootFd;
}

void DiscComposer::loadListedTimes(ComposeResult& r)
{
    m_timesWhole = false;
    m_notInTimes = 0;
    const QString times = discplan::listedTimesName(m_kind);
    if (times.isEmpty())
        return;
    // This start listed the set: it knows every file it listed.
    if (platform::listedfiles::known(int(m_kind))) {
        m_timesWhole = true;
        return;
    }
    const platform::listedfiles::Loaded l = platform::listedfiles::load(
        int(m_kind), binFile(times), m_moment.known() ? std::optional<quint64>(m_moment.stamp()) : std::nullopt);
    using L = platform::listedfiles::Loaded;
    if (l.outcome == L::Read) {
        m_timesWhole = l.whole;
        return;
    }
    // A set that kept none (an earlier version's) misses nothing.
    if (l.outcome == L::Missing && !m_moment.timesKept())
        return;
    r.listedTimesProblem = listedTimesProblemText(times, l.problem());
}

QString listedTimesProblemText(const QString& timesFile, const QString& what)
{
    return QStringLiteral("Times of the listing not used, files judged by their listed days - ") + timesFile
           + QLatin1Char(' ') + what;
}

bool DiscComposer::refusedAsAnother(const platform::ListedOpen& o, OpenCheck& c)
{
    switch (o.outcome) {
    case platform::ListedOpen::Link:
        c.result = OpenCheck::Link;
        c.message = QStringLiteral("FILE OR ITS FOLDER IS NOW A LINK");
        return true;
    case platform::ListedOpen::Replaced:
        c.result = OpenCheck::Replaced;
        c.message = QStringLiteral("FILE REPLACED SINCE THE LISTING");
        return true;
    case platform::ListedOpen::Opened:
    case platform::ListedOpen::NotPlain:
    case platform::ListedOpen::Failed:
        break;
    }
    return false;
}

DiscComposer::OpenCheck DiscComposer::openCheck(const Source& source, qint64 listedSize, const QString& listedDate)
{
    OpenCheck c;
    if (!source.usable()) {
        c.result = OpenCheck::NotFound;
        return c;
    }
    auto failed = [&c](int e) {
        if (e == EBUSY || e == ETXTBSY || e == EWOULDBLOCK)
            c.result = OpenCheck::InUse;
        else if (e == ENOENT || e == ENOTDIR)
            c.result = OpenCheck::NotFound;
        else {
            // Permission denied is no file in use here: the file cannot be read.
            c.result = OpenCheck::Other;
            c.message = (e == EACCES || e == EPERM ? QStringLiteral("FILE NOT READABLE - ") : QString())
                + QString::fromLocal8Bit(std::strerror(e));
        }
        return c;
    };
    platform::ListedOpen rootWhy;
    const int root = rootFolder(source, &rootWhy);
    if (refusedAsAnother(rootWhy, c))
        return c;
    if (root < 0)
        return failed(rootWhy.error ? rootWhy.error : ENOENT);
    // Lists come folder by folder: from the second file of a folder in a row
    // on, the folder stays open (reached as its files are, without a link)
    // and its files are opened in it. A file from another folder is opened
    // from the root (two calls for the folder would cost more than the one
    // lookup they save).
    const QByteArray& rel = source.relative;
    const qsizetype slash = rel.lastIndexOf('/');
    const QByteArray dir = slash > 0 ? rel.left(slash) : QByteArray();
    platform::ListedOpen o;
    if (!dir.isEmpty() && dir == m_dirPath) {
        if (m_dirFd < 0)
            m_dirFd = platform::openListedFolder(root, dir, &o);
        o = m_dirFd >= 0 ? platform::openListedFile(m_dirFd, rel.mid(slash + 1), source.listed)
                         : platform::openListedFile(root, rel, source.listed);
    } else {
        if (m_dirFd >= 0)
            ::close(m_dirFd);
        m_dirFd = -1;
        m_dirPath = dir;
        o = platform::openListedFile(root, rel, source.listed);
    }
    const struct stat& st = o.status;
    if (refusedAsAnother(o, c))
        return c;
    switch (o.outcome) {
    case platform::ListedOpen::Opened:
    case platform::ListedOpen::Link:
    case platform::ListedOpen::Replaced:
        break;
    case platform::ListedOpen::NotPlain:
        // What took the listed file's place, in words: the file changed
        // since the listing.
        c.result = OpenCheck::NotPlain;
        c.message = QStringLiteral("FILE IS NO LONGER A PLAIN FILE - ") + platform::notPlainFileText(st.st_mode);
        return c;
    case platform::ListedOpen::Failed:
        return failed(o.error);
    }
    c.identity = platform::FileIdentity::of(st);
    if (listedSize >= 0) {
        if (qint64(st.st_size) != listedSize)
            c.result = OpenCheck::Changed;
        else if (source.writtenAt)
            c.result = platform::writtenAt(st) != *source.writtenAt ? OpenCheck::Changed : OpenCheck::Ok;
        else if (const PackedDate listedDay = listdate::parse(listedDate);
                 listedDay != 0 && m_moment.dayWhereListed(qint64(st.st_mtim.tv_sec)) != listedDay)
            c.result = OpenCheck::Changed;
    }
    ::close(o.fd);
    return c;
}

bool discNameTooLong(const QString& name, Kind kind)
{
    constexpr qsizetype kRockRidgeNameBytes = 255;
    return name.toUtf8().size() + (kind == Kind::Encrypted ? 4 : 0) > kRockRidgeNameBytes;
}

bool DiscComposer::appendRow(std::unique_ptr<listfile::Writer>& w, const QString& path, const QStringList& fields)
{
    if (&w == &m_errorWriter)
        ++m_errorRows;
    QVector<listfile::Field> f;
    f.reserve(fields.size());
    for (const QString& s : fields)
        f << listfile::text(s);
    if (!w)
        w = std::make_unique<listfile::Writer>(path, listfile::Writer::Append);
    if (w->write(f))
        return true;
    if (m_writeError.isEmpty())
        m_writeError = QStringLiteral("Error Burn Failed, could not write ") + QFileInfo(path).fileName()
                       + QStringLiteral(" - ") + w->errorString();
    return false;
}

bool DiscComposer::appendError(const QString& text, const QString& name, const QString& folder)
{
    if (m_planning) {
        m_planning->outputs.push_back(Output{false, {text, name, folder}});
        return true;
    }
    return appendRow(m_errorWriter, errorListPath(), {text, name, folder});
}

bool DiscComposer::appendCopy(const QStringList& fields)
{
    if (m_planning) {
        m_planning->outputs.push_back(Output{true, fields});
        return true;
    }
    return appendRow(m_copyWriter, copyListPath(), fields);
}

bool DiscComposer::closeLists()
{
    bool ok = true;
    for (auto* w : {&m_errorWriter, &m_copyWriter}) {
        if (!*w)
            continue;
        if (!(*w)->commit()) {
            ok = false;
            if (m_writeError.isEmpty())
                m_writeError = QStringLiteral("Error Burn Failed, could not write the disc's lists - ")
                               + (*w)->errorString();
        }
        w->reset();
    }
    return ok;
}

bool DiscComposer::yieldSometimes(const ComposeHooks& hooks, ComposeResult& r)
{
    if (m_sinceYield.isValid() && m_sinceYield.elapsed() < 10)
        return true;
    // The window may go away while events run: nothing is left waiting.
    if (hooks.yield && !flushBatch(r))
        return false;
    // The bar moves when the window can show it (a progress bar repaints at
    // once when its value changes), and often enough to look smooth.
    if (hooks.setProgressValue && m_barValue >= 0 && (!m_sinceBar.isValid() || m_sinceBar.elapsed() >= 50)) {
        hooks.setProgressValue(m_barValue);
        m_sinceBar.restart();
    }
    if (hooks.yield)
        hooks.yield();
    m_sinceYield.restart();
    return true;
}

bool DiscComposer::createDir(const QString& path, const QString& name)
{
    const QString key = joinImage(path, name);
    if (m_madeDirs.contains(key))
        return true;
    if (callControl({true, path, name}) == 0)
        return false;
    m_madeDirs.insert(key);
    if (m_planning)
        m_planning->dirsMade << key;
    return true;
}

int DiscComposer::callControl(MCDBControl::ImageEntry step)
{
    // The row's own file is added only as the file its check found.
    const PendingRow* row = m_planning ? m_planning : m_replaying;
    if (!step.folder && row && !row->sourceRoot.isEmpty() && step.name == row->source) {
        step.beneath = row->sourceRoot;
        step.identity = row->identity;
    }
    if (m_planning) {
        m_steps.push_back(step);
        return 1;
    }
    if (m_replayAt < m_replay.size())
        return m_replay.at(m_replayAt++);
    if (step.folder)
        return m_mcdb.CreateDir(step.path, step.name);
    return m_mcdb.InsertListedFile(step);
}

qint64 DiscComposer::nextStep() const
{
    return m_stepBase + m_steps.size();
}

void DiscComposer::planRow(PendingRow row)
{
    row.placed = true;
    row.firstStep = nextStep();
    row.outputs.clear();
    row.dirsMade.clear();
    ComposeResult counts;
    m_planning = &row;
    placeFile(row, counts);
    m_planning = nullptr;
    row.endStep = nextStep();
    row.added = counts.filesAdded;
    row.problems = counts.problems;
    row.noFreePlace = counts.noFreePlace;
    m_pending.push_back(std::move(row));
}

void DiscComposer::holdError(const QString& text, const QString& name, const QString& folder)
{
    PendingRow row;
    row.firstStep = row.endStep = nextStep();
    row.outputs.push_back(Output{false, {text, name, folder}});
    row.problems = 1;
    m_pending.push_back(std::move(row));
}

bool DiscComposer::commitRow(const PendingRow& row, ComposeResult& r)
{
    for (const Output& o : row.outputs) {
        const bool ok = o.copyList ? appendRow(m_copyWriter, copyListPath(), o.fields)
                                   : appendRow(m_errorWriter, errorListPath(), o.fields);
        if (!ok)
            return false;
    }
    r.filesAdded += row.added;
    r.problems += row.problems;
    r.noFreePlace += row.noFreePlace;
    return true;
}

bool DiscComposer::commitUpTo(qint64 step, ComposeResult& r)
{
    while (!m_pending.isEmpty() && m_pending.first().endStep <= step) {
        if (!commitRow(m_pending.first(), r))
            return false;
        m_pending.removeFirst();
    }
    return true;
}

void DiscComposer::sendBatch()
{
    if (m_steps.isEmpty())
        return;
    m_flightFirst = m_stepBase;
    m_flightEnd = nextStep();
    m_stepBase = m_flightEnd;
    m_inFlight = true;
    m_mcdb.BeginInsertEntries(m_steps);
    m_steps.clear();
}

bool DiscComposer::finishBatch(ComposeResult& r)
{
    if (!m_inFlight)
        return true;
    m_inFlight = false;
    const int done = m_mcdb.EndInsertEntries();
    const qint64 failedStep = m_flightFirst + done;
    if (failedStep == m_flightEnd)
        return commitUpTo(m_flightEnd, r);
    if (!commitUpTo(failedStep, r))
        return false;
    // The first row left made the call that failed: the folders it and the
    // rows after it counted as made are not known to be made, and nothing
    // planned after it has been sent.
    const PendingRow failed = m_pending.takeFirst();
    const QVector<PendingRow> rest = std::exchange(m_pending, {});
    for (const QString& key : failed.dirsMade)
        m_madeDirs.remove(key);
    for (const PendingRow& row : rest) {
        for (const QString& key : row.dirsMade)
            m_madeDirs.remove(key);
    }
    m_madeChains.clear();
    m_steps.clear();
    m_replay.fill(1, static_cast<int>(failedStep - failed.firstStep));
    m_replay << 0;
    m_replayAt = 0;
    m_replaying = &failed;
    const bool placed = placeFile(failed, r);
    m_replaying = nullptr;
    m_replay.clear();
    m_replayAt = 0;
    if (!placed)
        return false;
    for (const PendingRow& row : rest) {
        if (row.placed) {
            planRow(row);
        } else {
            PendingRow kept = row;
            kept.firstStep = kept.endStep = nextStep();
            m_pending.push_back(std::move(kept));
        }
    }
    return true;
}

bool DiscComposer::flushBatch(ComposeResult& r)
{
    while (m_inFlight || !m_steps.isEmpty()) {
        if (!finishBatch(r))
            return false;
        sendBatch();
    }
    // What is left holds no call (error rows, rows placed without one).
    return commitUpTo(nextStep(), r);
}

bool DiscComposer::sessionImport()
{
    const int n = m_mcdb.SessionsOnDisc();
    if (n <= 0)
        return true;
    const QString dir = placerule::sessionFolderName(n);
    if (m_mcdb.CreateDir(kBs, dir) == 0)
        return appendError(QStringLiteral("FAILED TO Create Last Session Directory"), QString(), QString());
    if (!m_mcdb.ImportSession(0, dir))
        return appendError(QStringLiteral("FAILED TO IMPORT PREVIOUS SESSION"), QString(), QString());
    return true;
}

bool DiscComposer::recordUnreadableFolders(ComposeResult& r)
{
    if (m_spec->unreadableList.isEmpty())
        return true;
    const QString path = binFile(m_spec->unreadableList);
    if (!QFileInfo(path).isFile())
        return true;
    listfile::Reader reader(path);
    QStringList rec;
    while (reader.readRecord(3, rec)) {
        if (!reader.damage().isEmpty())
            rec = damagedLineRow(reader, rec, 1, 2);
        else if (rec.at(0).isEmpty())
            continue;
        ++r.problems;
        if (!appendError(rec.at(0), rec.at(1), rec.at(2)))
            return false;
    }
    return true;
}

void DiscComposer::keepDiscOwnNames()
{
    // The folder of the disc's earlier sessions, and every root file of the
    // kind (under its name and under the name its source has, which the
    // disc takes).
    const int sessions = m_mcdb.SessionsOnDisc();
    if (sessions > 0)
        m_map.keepForDisc(placerule::sessionFolderName(sessions));
    auto keep = [this](const QString& folder, const QString& name) {
        m_map.keepForDisc(name);
        const QString found = QFileInfo(platform::findNoCase(folder, name)).fileName();
        if (!found.isEmpty() && found != name)
            m_map.keepForDisc(found);
    };
    for (const kinds::RootFile& f : m_spec->rootFiles)
        keep(f.fromProgram ? m_programBin : m_bin, kinds::rootFileName(f, m_disc));
    keep(m_bin, QStringLiteral("Errorlist") + QString::number(m_disc) + QStringLiteral(".csv"));
    m_map.keepForDisc(QFileInfo(errorListPath()).fileName());
    keep(m_bin, QStringLiteral("CDlist.csv"));
    m_map.keepForDisc(QFileInfo(copyListPath()).fileName());
    keep(m_bin, QStringLiteral("DISK.NFO"));
}

void DiscComposer::reserveFromLine(QByteArrayView line)
{
    QVector<QByteArrayView> fields;
    QByteArray scratch;
    if (!listfile::splitLine(line, fields, scratch) || fields.size() < 5)
        return; // the read pass names what it cannot read
    const QString name = listfile::decodeText(fields.at(0));
    const QString folder = listfile::decodeText(fields.at(2));
    const QString suffix = listfile::decodeText(fields.at(3));
    m_map.reserve(placerule::layoutOf(suffix, folder, name, m_kind == Kind::Encrypted));
}

bool DiscComposer::countPass(QString* failure)
{
    m_rows = 0;
    QFile f;
    if (!platform::PlainFile::open(workListPath()).openIn(f)) {
        *failure = m_spec->listCountFailure;
        return false;
    }
    // Line by line: an empty line anywhere marks a damaged list.
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            *failure = m_spec->listCountFailure;
            return false;
        }
        ++m_rows;
        // Only a record of a folder Errors, or of a file so named, has a
        // place the Errors fallback could meet.
        if (line.contains("Errors"))
            reserveFromLine(line);
    }
    return true;
}

bool DiscComposer::errorsCopy(const PendingRow& row, bool afterFolderFailure, ComposeResult& r)
{
    ++r.problems;
    const placerule::Layout l = placerule::layoutOf(row.suffix, row.folder, row.name, m_kind == Kind::Encrypted);
    // Never over a file of that name already in the Errors folder, nor at a
    // place a record of the list has there (a user's own Errors folder).
    if (!m_map.errorsFree(l, row.record)) {
        r.noFreePlace << row.folder + row.name;
        return appendError(placerule::kNoFreePlaceText, row.name, row.folder);
    }
    m_map.takeErrors(l, row.record);
    const QString& suffix = row.suffix;
    int inserted = 0;
    if (createDir(kBs, suffix) && createDir(kBs + suffix, placerule::kErrorsFolder))
        inserted = callControl({false, kBs + suffix + kBs + placerule::kErrorsFolder, row.source});
    const QString toErrorDir = placerule::copiedToErrorsText(suffix);
    const QString copied = placerule::copiedErrorsText(suffix);
    QString text;
    if (afterFolderFailure) {
        if (inserted == 0)
            text = QStringLiteral("Could Not Copy to CD");
        else
            text = m_kind == Kind::Encrypted ? copied : toErrorDir;
    } else {
        if (inserted == 0)
            text = discNameTooLong(row.name, m_kind) ? QStringLiteral("Filename too long") : QStringLiteral("Could Not Copy");
        else
            text = m_kind == Kind::Encrypted ? toErrorDir : copied;
    }
    return appendError(text, row.name, row.folder);
}

bool DiscComposer::placeFile(const PendingRow& row, ComposeResult& r)
{
    const QString& name = row.name;
    const QString& folder = row.folder;
    const QString& suffix = row.suffix;
    switch (row.route) {
    case Route::ErrorsAfterFolder:
        return errorsCopy(row, true, r);
    case Route::ErrorsAfterInsert:
        return errorsCopy(row, false, r);
    case Route::Own:
        break;
    }
    const placerule::Layout l = placerule::layoutOf(suffix, folder, name, m_kind == Kind::Encrypted);
    if (l.atDriveRoot()) {
        // A file from the root of its drive.
        int ok = 0;
        if (createDir(kBs, suffix))
            ok = callControl({false, kBs + suffix, row.source});
        if (ok == 0) {
            ++r.problems;
            return appendError(QStringLiteral("Could Not Copy to CD"), name, folder);
        }
        ++r.filesAdded;
        return appendCopy({QStringLiteral("File Copied"), name, folder, suffix});
    }

    // The folders of the path, from the top down; a folder whose every
    // level is known to be made needs no look at its levels. A folder the
    // burning control cannot make sends the file to the Errors folder: the
    // file goes to one place only.
    const QString top = kBs + suffix;
    const QString chain = top + folder.mid(2);
    QString p;
    const auto made = m_madeChains.constFind(chain);
    if (made != m_madeChains.cend()) {
        p = made.value();
    } else {
        for (qsizetype k = 0; k < l.levels.size(); ++k) {
            const QString fk = l.levels.at(k).toString();
            const bool ok = k == 0 ? createDir(kBs, suffix) && createDir(top + kBs, fk)
                                   : createDir(top, p) && createDir(top + p, fk);
            if (!ok)
                return errorsCopy(row, true, r);
            p += kBs + fk;
        }
        m_madeChains.insert(chain, p);
    }
    if (callControl({false, top + p, row.source}) != 0) {
        ++r.filesAdded;
        if (m_kind == Kind::Encrypted)
            return appendCopy({QStringLiteral("File Copied"), name, folder, suffix});
        return appendCopy({QStringLiteral("File Copied"), name, folder});
    }
    return errorsCopy(row, false, r);
}

namespace {

// Whether a file's name, and the names of its folder where the layout can
// place it (drive, "\", names each followed by "\"), are names a list carries.
bool listedNames(const QString& name, const QString& folder)
{
    const QStringView rel = QStringView(folder).mid(2);
    const bool placeable = rel.startsWith(u'\\') && rel.endsWith(u'\\');
    return listfile::isListableName(name) && (!placeable || listfile::areListableFolderNames(rel.mid(1)));
}

} // namespace

bool DiscComposer::readPassLists(const ComposeHooks& hooks, ComposeResult& r)
{
    // Enough calls for the trip to the burning layer's thread to cost
    // little next to them.
    constexpr int kBatchCalls = 256;
    auto writeFailure = [&r] {
        r.outcome = ComposeResult::WriteFailure;
        return false;
    };
    // What the listing saw of its files: known here when this start listed
    // them, else read from what the listing kept beside the lists.
    loadListedTimes(r);
    listfile::Reader reader(workListPath());
    QStringList row;
    const double barMax = static_cast<double>(m_rows) + (m_kind == Kind::Encrypted ? 1 : 5);
    qint64 left = m_rows;
    while (reader.readRecord(5, row)) {
        const QString& name = row.at(0);
        const QString& folder = row.at(2);
        const QString& suffix = row.at(3);
        const bool damaged = !reader.damage().isEmpty();
        if (name.isEmpty() && !damaged) {
            if (!flushBatch(r))
                return writeFailure();
            r.outcome = ComposeResult::ListFailure;
            r.eventText = m_spec->listReadFailure;
            return false;
        }
        --left;
        m_barValue = barMax - static_cast<double>(left);
        if (damaged) {
            // A line is a record: the next line's fields are never taken
            // for this one's. The damaged line is named, the rest burnt.
            const QStringList named = damagedLineRow(reader, row, 0, 2);
            holdError(named.at(0), named.at(1), named.at(2));
            r.leftOutUnnamed = true;
            continue;
        }

        if (!listedNames(name, folder)) {
            r.leftOutUnnamed = true;
            // A name the disc tools would not take for a file's: the disc
            // would hold a file nobody can restore or check. (The listing
            // sets such names aside; a list made otherwise may hold one.)
            holdError(listfile::nameSetAsideText(), listfile::shownName(name),
                      listfile::isWritable(folder) ? folder : listfile::shownName(folder));
            continue;
        }
        // One file in one place (placerule): a later record for the place of
        // a file already sent is named, never burnt over the first (whose
        // list row says what the disc holds there); a record whose file
        // fails its open check below takes no place.
        const qint64 record = m_recordsRead++;
        const bool enciphered = m_kind == Kind::Encrypted;
        const placerule::Layout layout = placerule::layoutOf(suffix, folder, name, enciphered);
        const placerule::PlaceMap::Ask ask = layout.shape == placerule::Layout::Shape::Own
                                                 ? m_map.ask(layout, record)
                                                 : placerule::PlaceMap::Ask{};
        if (ask.what == placerule::PlaceMap::Ask::Taken) {
            holdError(placerule::kPlaceTakenText, name, folder);
            continue;
        }
        const QString source = sourceOf(name, folder, suffix);
        // The lists give the user's file as it was listed. An enciphered
        // work copy is the cipher buffer of that many bytes, made on a day
        // of its own, in the work folder.
        bool sized = false;
        const qint64 listedSize = row.at(1).toLongLong(&sized);
        const qint64 expectedSize = !sized || listedSize < 0 ? -1
                                    : enciphered         ? cipher::encypher::bufferLength(listedSize)
                                                         : listedSize;
        Source below;
        if (enciphered) {
            below = sourceBelow(m_encodeDir, source);
        } else if (m_drives.toNativeBelowRoot(folder + name, &below.root, &below.relative)) {
            below.drive = platform::normaliseLetter(folder);
            const platform::listedfiles::Seen seen = platform::listedfiles::find(int(m_kind), folder, name);
            below.listed = seen.id;
            below.writtenAt = seen.writtenAt;
            // A times file of this version names every listed file.
            if (!seen.found && m_timesWhole)
                ++m_notInTimes;
        }
        const OpenCheck c = openCheck(below, expectedSize, enciphered ? QString() : row.at(4));
        if (c.result != OpenCheck::Ok) {
            QString text;
            switch (c.result) {
            case OpenCheck::InUse: text = QStringLiteral("Could Not Copy, FILE IN USE"); break;
            case OpenCheck::NotFound: text = QStringLiteral("Could Not Copy, FILE NOT FOUND"); break;
            case OpenCheck::Changed:
                text = QStringLiteral("Could Not Copy, FILE CHANGED SINCE THE LISTING");
                r.changedFiles << folder + name;
                break;
            case OpenCheck::Link:
            case OpenCheck::Replaced:
            case OpenCheck::NotPlain:
                // Not the file that was listed: it changed since the listing.
                text = QStringLiteral("Could Not Copy, ") + c.message;
                r.changedFiles << folder + name;
                break;
            default: text = QStringLiteral("Could Not Copy, ") + c.message; break;
            }
            holdError(text, name, folder);
            continue;
        }
        if (!yieldSometimes(hooks, r))
            return writeFailure();
        if (hooks.abandoned && hooks.abandoned()) {
            r.outcome = ComposeResult::Abandoned;
            return false;
        }
        PendingRow pending;
        pending.name = name;
        pending.folder = folder;
        pending.suffix = suffix;
        pending.source = source;
        pending.sourceRoot = below.root;
        pending.identity = c.identity;
        pending.record = record;
        // Where it goes: its place when nothing is in the way; else its
        // extension's Errors folder (a file from the root of its drive has
        // none), or nowhere for an extension that can be no folder.
        switch (layout.shape) {
        case placerule::Layout::Shape::Nowhere:
            holdError(QStringLiteral("Could Not Copy to CD"), name, folder);
            continue;
        case placerule::Layout::Shape::ErrorsOnly:
            pending.route = Route::ErrorsAfterFolder;
            break;
        case placerule::Layout::Shape::Own:
            if (ask.what == placerule::PlaceMap::Ask::FileOnTheWay) {
                pending.route = Route::ErrorsAfterFolder;
            } else if (ask.what == placerule::PlaceMap::Ask::FolderThere) {
                if (layout.atDriveRoot()) {
                    holdError(QStringLiteral("Could Not Copy to CD"), name, folder);
                    continue;
                }
                pending.route = Route::ErrorsAfterInsert;
            } else {
                m_map.take(layout, record);
            }
            break;
        }
        planRow(std::move(pending));
        // One batch goes to the control while the next is planned.
        if (m_steps.size() >= kBatchCalls) {
            if (!finishBatch(r))
                return writeFailure();
            sendBatch();
        }
    }
    if (!flushBatch(r))
        return writeFailure();
    if (m_notInTimes > 0 && r.listedTimesProblem.isEmpty())
        r.listedTimesProblem = listedTimesProblemText(discplan::listedTimesName(m_kind),
                                                      QStringLiteral("does not name %1 file(s) of the list").arg(m_notInTimes));
    return true;
}

bool DiscComposer::readPassLarge(const ComposeHooks& hooks, ComposeResult& r)
{
    const QString list = workListPath();
    if (!QFileInfo::exists(list)) {
        // A missing catalogue is a damaged set, not an empty disc.
        r.outcome = ComposeResult::ListFailure;
        r.eventText = m_spec->listReadFailure;
        return false;
    }
    listfile::Reader reader(list);
    const QString piecesDir = platform::findNoCase(m_bin, QStringLiteral("largefiles"));
    QStringList row;
    while (reader.readRecord(5, row)) {
        const QString& name = row.at(1);
        const QString& pieceNo = row.at(3);
        // A damaged catalogue cannot say which pieces the disc takes.
        if (name.isEmpty() || !reader.damage().isEmpty()) {
            r.outcome = ComposeResult::ListFailure;
            r.eventText = m_spec->listReadFailure;
            return false;
        }
        const QString pieceName = name + QLatin1Char('.') + pieceNo;
        const QString source = piecesDir + QLatin1Char('/') + pieceName;
        const OpenCheck c = openCheck(sourceBelow(piecesDir, source));
        if (c.result != OpenCheck::Ok) {
            ++r.problems;
            QString text;
            QString event;
            const QString es = m_mcdb.ErrorString();
            switch (c.result) {
            case OpenCheck::InUse:
                text = QStringLiteral("Could Not Copy, FILE IN USE");
                event = QStringLiteral("Error, Could not Copy, File in use - ") + pieceName
                        + QStringLiteral(" BQError 112.4, ") + es;
                break;
            case OpenCheck::NotFound:
                text = QStringLiteral("Could Not Copy, FILE NOT FOUND");
                event = QStringLiteral("Error, Could not Copy, file not Found - ") + pieceName
                        + QStringLiteral(" BQError 112.3, ") + es;
                break;
            default:
                text = QStringLiteral("Could Not Copy, ") + c.message;
                event = QStringLiteral("Error, Could not Copy, ") + c.message + QStringLiteral(" - ") + pieceName
                        + QStringLiteral(" BQError 112.2, ") + es;
                break;
            }
            r.outcome = appendError(text, pieceName, QString()) ? ComposeResult::PieceFailure
                                                                : ComposeResult::WriteFailure;
            r.eventText = event;
            return false;
        }
        bool ok = false;
        const qint64 discNo = row.at(4).trimmed().toLongLong(&ok);
        if (!ok || discNo != m_disc)
            continue;
        yieldSometimes(hooks, r); // nothing waits in a batch here
        if (hooks.abandoned && hooks.abandoned()) {
            r.outcome = ComposeResult::Abandoned;
            return false;
        }
        MCDBControl::ImageEntry piece{false, kBs, source};
        piece.beneath = piecesDir;
        piece.identity = c.identity;
        if (m_mcdb.InsertListedFile(piece) == 0) {
            ++r.problems;
            r.eventText = QStringLiteral("Error Burn Failed, File Could not be added to Disk - BQError 112.1, ")
                          + m_mcdb.ErrorString();
            r.outcome = appendError(QStringLiteral("Could Not Copy"), pieceName, QString())
                            ? ComposeResult::PieceFailure
                            : ComposeResult::WriteFailure;
            return false;
        }
        ++r.filesAdded;
        if (!appendCopy({QStringLiteral("File Copied"), pieceName, QString()})) {
            r.outcome = ComposeResult::WriteFailure;
            return false;
        }
    }
    return true;
}

bool DiscComposer::leaveOutUnwritable(ComposeResult& r)
{
    if (!m_mcdb.SkipLongFilename)
        return true;
    const QVector<MCDBControl::LeftOutFile> out = m_mcdb.SkipUnwritableFolders();
    if (out.isEmpty())
        return true;
    QSet<QString> sources;
    for (const MCDBControl::LeftOutFile& f : out)
        sources.insert(f.source);
    // The rows so far go onto the hard disc; both lists are written again.
    if (!closeLists())
        return false;
    auto key = [](const QString& name, const QString& folder) { return name + QChar(0) + folder; };

    // The work list's files that were left out, and their folders in its
    // order.
    QSet<QString> leftOut;
    QVector<QPair<QString, int>>& folders = r.crowdedFolders;
    QHash<QString, int> folderAt;
    {
        listfile::Reader reader(workListPath());
        QStringList row;
        while (reader.readRecord(5, row)) {
            if (!reader.damage().isEmpty())
                continue; // nothing of it was burnt
            if (row.at(0).isEmpty())
                break;
            if (!sources.contains(sourceOf(row.at(0), row.at(2), row.at(3))))
                continue;
            const QString k = key(row.at(0), row.at(2));
            if (leftOut.contains(k))
                continue;
            leftOut.insert(k);
            auto at = folderAt.constFind(row.at(2));
            if (at == folderAt.cend()) {
                at = folderAt.insert(row.at(2), int(folders.size()));
                folders.push_back({row.at(2), 0});
            }
            ++folders[at.value()].second;
        }
    }
    if (leftOut.isEmpty())
        return true;

    auto write = [this](listfile::Writer& w, const QStringList& fields) {
        QVector<listfile::Field> f;
        f.reserve(fields.size());
        for (const QString& t : fields)
            f << listfile::text(t);
        return w.write(f);
    };
    auto done = [this](listfile::Writer& w, bool ok, const QString& path) {
        ok = w.commit() && ok;
        if (!ok && m_writeError.isEmpty())
            m_writeError = QStringLiteral("Error Burn Failed, could not write ") + QFileInfo(path).fileName()
                           + QStringLiteral(" - ") + w.errorString();
        return ok;
    };

    // The copy list without them (the new list replaces the old one when it
    // is complete).
    {
        const QString path = copyListPath();
        listfile::Writer w(path, listfile::Writer::Replace);
        bool ok = w.isOpen();
        QSet<QString> dropped;
        listfile::Reader reader(path);
        QStringList fields;
        while (reader.readLine(fields)) {
            if (fields.size() >= 3 && fields.at(0) == QLatin1String("File Copied")) {
                const QString k = key(fields.at(1), fields.at(2));
                if (leftOut.contains(k) && !dropped.contains(k)) {
                    dropped.insert(k);
                    continue;
                }
            }
            ok = write(w, fields) && ok;
        }
        if (!done(w, ok, path))
            return false;
    }
    // The error list with them, each where the work list has it: the rows
    // of a file follow one another in the work list's order.
    {
        const QString path = errorListPath();
        listfile::Writer w(path, listfile::Writer::Replace);
        bool ok = w.isOpen();
        listfile::Reader had(path);
        QStringList next;
        bool more = had.readLine(next);
        for (qint64 i = 0; more && i < m_errorRowsBefore; ++i) {
            ok = write(w, next) && ok;
            more = had.readLine(next);
        }
        listfile::Reader reader(workListPath());
        QStringList row;
        while (reader.readRecord(5, row)) {
            if (!reader.damage().isEmpty()) {
                // Its row names it as the read pass did.
                const QStringList named = damagedLineRow(reader, row, 0, 2);
                const QString k = key(named.at(1), named.at(2));
                while (more && next.size() >= 3 && key(next.at(1), next.at(2)) == k) {
                    ok = write(w, next) && ok;
                    more = had.readLine(next);
                }
                continue;
            }
            if (row.at(0).isEmpty())
                break;
            const QString k = key(row.at(0), row.at(2));
            while (more && next.size() >= 3 && key(next.at(1), next.at(2)) == k) {
                ok = write(w, next) && ok;
                more = had.readLine(next);
            }
            if (leftOut.contains(k))
                ok = write(w, {kCrowdedFolderText, row.at(0), row.at(2)}) && ok;
        }
        while (more) {
            ok = write(w, next) && ok;
            more = had.readLine(next);
        }
        if (!done(w, ok, path))
            return false;
    }
    r.filesAdded -= leftOut.size();
    r.problems += leftOut.size();
    return true;
}

void DiscComposer::addRootFiles()
{
    const QString n = QString::number(m_disc);
    struct Root {
        bool program;
        QString name;
    };
    QVector<Root> roots;
    for (const kinds::RootFile& f : m_spec->rootFiles)
        roots << Root{f.fromProgram, kinds::rootFileName(f, m_disc)};
    roots << Root{false, QStringLiteral("Errorlist") + n + QStringLiteral(".csv")}
          << Root{false, QStringLiteral("CDlist.csv")} << Root{false, QStringLiteral("DISK.NFO")};
    for (const Root& root : roots) {
        const QString src = platform::findNoCase(root.program ? m_programBin : m_bin, root.name);
        QFileInfo fi(src);
        if (root.program && fi.isDir()) {
            addRootFolder(src, kBs, root.name);
            continue;
        }
        if (!fi.isFile())
            continue; // a missing root file is simply not on the disc
        const bool tool = root.program && root.name.compare(m_spec->discTool, Qt::CaseInsensitive) == 0;
        m_mcdb.InsertFileWithPermissions(kBs, src, discOwnFileMode(fi, tool));
    }
}

void DiscComposer::addRootFolder(const QString& nativeDir, const QString& imageParent, const QString& name)
{
    m_mcdb.CreateDirWithPermissions(imageParent, name, kDiscFolderMode);
    const QString here = joinImage(imageParent, name);
    const QFileInfoList entries =
        QDir(nativeDir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& e : entries) {
        if (e.isDir())
            addRootFolder(e.filePath(), here, e.fileName());
        else
            m_mcdb.InsertFileWithPermissions(here, e.filePath(), discOwnFileMode(e, false));
    }
}

ComposeResult DiscComposer::run(const ComposeHooks& hooks)
{
    ComposeResult r = runStages(hooks);
    // A failure may leave a batch with the control: it is taken all the same.
    if (m_inFlight) {
        m_inFlight = false;
        m_mcdb.EndInsertEntries();
    }
    // The rows written before a failure stay on the hard disc.
    closeLists();
    return r;
}

ComposeResult DiscComposer::runStages(const ComposeHooks& hooks)
{
    ComposeResult r;
    auto yield = [&] {
        if (hooks.yield)
            hooks.yield();
    };
    auto fail = [&](ComposeResult::Outcome o, const QString& text) {
        r.outcome = o;
        r.eventText = text;
        return r;
    };
    m_madeDirs.clear();
    m_madeChains.clear();
    m_map = placerule::PlaceMap();
    m_recordsRead = 0;
    m_pending.clear();
    m_steps.clear();
    m_stepBase = 0;
    m_replay.clear();
    m_replayAt = 0;
    m_writeError.clear();
    m_errorRows = 0;
    m_errorRowsBefore = 0;
    m_sinceYield.invalidate();
    m_sinceBar.invalidate();
    m_barValue = -1;
    if (!m_spec)
        return fail(ComposeResult::ListFailure,
                    QStringLiteral("Error Burn Failed - operation code %1 names no backup").arg(m_mode));

    // 1. The list-loading window.
    if (m_kind == Kind::Full || m_kind == Kind::Encrypted) {
        yield();
        if (hooks.loadListWindow)
            hooks.loadListWindow();
        yield();
    }

    // An encrypted set begun by an older version continues from a work tree
    // of that version's layout: it is brought to this one before any copy is
    // read from it (once; a tree of this layout is left as it is).
    if (m_kind == Kind::Encrypted) {
        // Nothing waits in a batch yet.
        const placerule::WorkTreeUpgrade up =
            placerule::bringWorkTreeUp(m_encodeDir, binFile(m_spec->setList), [&] {
                return yieldSometimes(hooks, r) && !(hooks.abandoned && hooks.abandoned());
            });
        if (up.stopped) {
            r.outcome = ComposeResult::Abandoned;
            return r;
        }
        if (!up.ok)
            return fail(ComposeResult::WriteFailure,
                        QStringLiteral("Error Burn Failed, the enciphered copies of an older version could not be "
                                       "moved to their places in the work tree - ")
                            + up.error);
        // The records of the discs still to come whose copy was shared (the
        // discs are written from the last list down), told when the tree is
        // done, so once.
        for (const placerule::SharedOlderCopy& s : up.shared) {
            if (s.disc <= m_disc)
                r.sharedOlderCopies << s.file;
        }
    }

    // 2. The previous session below \Session<n>.
    keepDiscOwnNames();
    if (!sessionImport())
        return fail(ComposeResult::WriteFailure, m_writeError);
    if (!recordUnreadableFolders(r))
        return fail(ComposeResult::WriteFailure, m_writeError);

    const QString loading = m_kind == Kind::LargeFile ? QStringLiteral("Loading Large Backup Filelist . . . ")
                                                      : QStringLiteral("Loading Backup Filelist . . . ");
    if (m_kind == Kind::LargeFile) {
        if (hooks.setStatus)
            hooks.setStatus(loading);
        if (!readPassLarge(hooks, r)) {
            if (r.outcome == ComposeResult::WriteFailure && !m_writeError.isEmpty())
                r.eventText = m_writeError;
            return r;
        }
    } else {
        if (m_kind == Kind::Encrypted && hooks.setStatus)
            hooks.setStatus(loading);
        // 3. Count pass.
        QString failure;
        if (!countPass(&failure))
            return fail(ComposeResult::ListFailure, failure);
        // 4. Progress and status.
        const double barMax = static_cast<double>(m_rows) + (m_kind == Kind::Encrypted ? 1 : 5);
        if (hooks.setProgressMax)
            hooks.setProgressMax(barMax);
        if (hooks.setStatus)
            hooks.setStatus(loading);
        // 5. Read pass.
        m_errorRowsBefore = m_errorRows;
        if (!readPassLists(hooks, r)) {
            if (r.outcome == ComposeResult::WriteFailure)
                r.eventText = m_writeError;
            return r;
        }
        // A folder of more long names than the disc library can write
        // together keeps as many as it can; the others are named.
        if (!leaveOutUnwritable(r))
            return fail(ComposeResult::WriteFailure, m_writeError);
    }

    if (hooks.setProgressValue && m_barValue >= 0)
        hooks.setProgressValue(m_barValue);

    // 8. The list is in; the per-disc lists go onto the hard disc.
    if (!closeLists())
        return fail(ComposeResult::WriteFailure, m_writeError);
    yield();
    if (hooks.unloadListWindow)
        hooks.unloadListWindow();

    // 9. Root files, the kind's first and the per-disc lists last.
    addRootFiles();
    r.outcome = ComposeResult::Composed;
    return r;
}

QStringList missingDiscTools(int backupMode, const QString& programBin)
{
    const kinds::FamilySpec* spec = kinds::familySpecOf(backupMode);
    if (!spec)
        return {};
    QStringList missing;
    for (const kinds::RootFile& f : spec->rootFiles) {
        if (!f.fromProgram || !f.toolNeeds)
            continue;
        const bool runtime = f.name.compare(kinds::kDiscRuntimeFolder, Qt::CaseInsensitive) == 0;
        const QFileInfo fi(platform::findNoCase(programBin, f.name));
        if (runtime ? !fi.isDir() : !fi.isFile())
            missing << fi.filePath();
    }
    return missing;
}

QString discKeyProblem(const kinds::FamilySpec& spec, const QString& dataBin, const QString& privateKey)
{
    for (const kinds::RootFile& f : spec.rootFiles) {
        // The one work file a disc tool needs is the key file.
        if (f.fromProgram || !f.toolNeeds || f.name != kinds::kKeyFile)
            continue;
        const QByteArray fileKey = cipher::fileCipherKey(privateKey);
        if (fileKey.isEmpty())
            return QStringLiteral("the private key is missing or damaged");
        return cipher::keyFileProblem(platform::findNoCase(dataBin, f.name), fileKey);
    }
    return QString();
}

void deleteMatching(const QString& folder, const QString& pattern, const std::function<void()>& yield,
                    const QStringList& keep)
{
    const QRegularExpression re(wildcardToRegex(pattern), QRegularExpression::CaseInsensitiveOption);
    QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& n : names) {
        if (!re.match(n).hasMatch() || keep.contains(n))
            continue;
        if (yield)
            yield();
        QFile::remove(dir.filePath(n));
        if (yield)
            yield();
    }
}

void removePerDiscLists(const QString& dataFolder, int currentDisc)
{
    const QString bin = dataFolder + QStringLiteral("/bin");
    QFile::remove(platform::findNoCase(bin, QStringLiteral("errorlist") + QString::number(currentDisc)
                                                + QStringLiteral(".csv")));
    deleteMatching(bin, QStringLiteral("errorlist*.csv"));
    QFile::remove(platform::findNoCase(bin, QStringLiteral("CDLIST.csv")));
}

} // namespace compose
