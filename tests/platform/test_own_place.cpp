// A place of one's own: a folder whose path no other user can change, and a
// private folder of the user's opened without following a link at its name.
#include "platform/OwnPlace.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makeFolder(const QString& path, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chmod(p.constData(), mode) == 0;
}

// The user "nobody" (another user than the one the tests run as), or none.
uid_t otherUser()
{
    if (::geteuid() != 0)
        return uid_t(-1); // only root gives a folder to another
    const struct passwd* nobody = ::getpwnam("nobody");
    return nobody && nobody->pw_uid != ::geteuid() ? nobody->pw_uid : uid_t(-1);
}

} // namespace

class OwnPlaceTest : public CorvaneTest {};

TEST_F(OwnPlaceTest, APlaceIsOwnOnlyWhenNoOtherUserMayChangeAFolderOnItsPath)
{
    const QString top = tmpPath(QStringLiteral("places"));
    ASSERT_TRUE(makeFolder(top, 0755));
    const uid_t other = otherUser();
    struct Case {
        const char* what;
        QString path;
        mode_t mode;      // of the path's last folder
        QString refused;  // what the refusal says (empty: it is a place of one's own)
        bool otherOwns = false;
    };
    const QString shared = top + QStringLiteral("/shared");
    const Case cases[] = {
        {"a folder of the user's", top + QStringLiteral("/mine"), 0755, QString()},
        {"a folder all may write in, sticky (as /tmp)", top + QStringLiteral("/sticky"), 01777, QString()},
        {"a folder all may write in, not sticky", shared, 0777, shared + QStringLiteral(" may be written by other users and is not sticky")},
        {"a folder of the user's in it", shared + QStringLiteral("/below"), 0700,
         shared + QStringLiteral(" may be written by other users and is not sticky")},
        {"a folder its group may write in", top + QStringLiteral("/group"), 0775,
         top + QStringLiteral("/group may be written by other users and is not sticky")},
        {"another user's folder", top + QStringLiteral("/others"), 0755,
         top + QStringLiteral("/others is another user's folder"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwns && other == uid_t(-1))
            continue;
        ASSERT_TRUE(makeFolder(c.path, c.mode));
        if (c.otherOwns) {
            ASSERT_EQ(::chown(QFile::encodeName(c.path).constData(), other, gid_t(-1)), 0);
        }
        QString resolved;
        EXPECT_EQ(platform::whyNotOwnPlace(c.path, &resolved), c.refused);
        EXPECT_EQ(resolved, c.path);
        QString why;
        const auto folder = platform::openOwnPlace(c.path, &why);
        EXPECT_EQ(folder != nullptr, c.refused.isEmpty());
        EXPECT_EQ(why, c.refused);
        if (folder) {
            EXPECT_EQ(folder->path(), c.path);
        }
    }
    // A link to a place of one's own is followed: the place is the folder it
    // leads to, under its own path. One that is missing is named as missing.
    const QString link = top + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(top + QStringLiteral("/mine"), link));
    QString resolved;
    EXPECT_EQ(platform::whyNotOwnPlace(link, &resolved), QString());
    EXPECT_EQ(resolved, top + QStringLiteral("/mine"));
    QString why;
    int error = 0;
    EXPECT_EQ(platform::openOwnPlace(top + QStringLiteral("/missing"), &why, &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(why, top + QStringLiteral("/missing - ") + platform::errnoText(ENOENT));
}

TEST_F(OwnPlaceTest, APrivateFolderIsTakenOnlyAsAFolderOfTheUsersThatNobodyElseMayEnter)
{
    const QString top = tmpPath(QStringLiteral("private"));
    ASSERT_TRUE(makeFolder(top, 0755));
    const uid_t other = otherUser();
    ASSERT_TRUE(makeFolder(tmpPath(QStringLiteral("elsewhere")), 0700));
    struct Case {
        const char* what;
        std::function<bool(const QString& at)> make; // what is at the name before
        QString refused;                             // (empty: taken)
        bool needsOther = false;
    };
    const Case cases[] = {
        {"nothing yet: it is made", [](const QString&) { return true; }, QString()},
        {"a private folder of the user's", [](const QString& at) { return makeFolder(at, 0700); }, QString()},
        {"a link to a private folder of the user's",
         [this](const QString& at) { return QFile::link(tmpPath(QStringLiteral("elsewhere")), at); },
         QStringLiteral("%1 is a symbolic link")},
        {"a folder of the user's that others may enter", [](const QString& at) { return makeFolder(at, 0755); },
         QStringLiteral("%1 may be entered by other users (mode 0755)")},
        {"another user's private folder",
         [other](const QString& at) {
             return makeFolder(at, 0700) && ::chown(QFile::encodeName(at).constData(), other, gid_t(-1)) == 0;
         },
         QStringLiteral("%1 is another user's folder"), true},
        {"a file",
         [](const QString& at) {
             QFile f(at);
             return f.open(QIODevice::WriteOnly);
         },
         QStringLiteral("%1 is no folder")},
    };
    int error = 0;
    const auto parent = platform::OpenFolder::open(top, &error);
    ASSERT_NE(parent, nullptr);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOther && other == uid_t(-1))
            continue;
        const QString name = QStringLiteral("place%1").arg(++n);
        const QString at = top + QLatin1Char('/') + name;
        ASSERT_TRUE(c.make(at));
        QString why;
        const auto folder = platform::openPrivateFolderAt(parent->fd(), top, name, true, &why);
        EXPECT_EQ(why, c.refused.isEmpty() ? QString() : c.refused.arg(at));
        ASSERT_EQ(folder != nullptr, c.refused.isEmpty());
        if (folder) {
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(at).constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(folder->inode(), st.st_ino);
            EXPECT_EQ(folder->path(), at);
        }
    }
    // Nothing was made through the link.
    EXPECT_EQ(QDir(tmpPath(QStringLiteral("elsewhere"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// A folder of the user's, to keep and make things in (a data folder, a
// virtual drive's folder): his, and in no other user's folder; never
// another user's he may write in. The per-user store is the data folder
// only when it is one: another user's store at its path (root started with
// a user's HOME) is passed over for the program folder.
TEST_F(OwnPlaceTest, AFolderOfTheUsersOwnIsHisAndTheDataFolderIsNeverAnotherUsers)
{
    const uid_t other = otherUser();
    if (other == uid_t(-1))
        GTEST_SKIP() << "another user is needed: the test runs as root to give him a folder";
    const QString top = tmpPath(QStringLiteral("users"));
    ASSERT_TRUE(makeFolder(top, 0755));
    struct Case {
        const char* what;
        QString path;
        mode_t mode;
        bool othersFolder;
        QString refused;
    };
    const QString others = top + QStringLiteral("/others");
    const Case cases[] = {
        {"a folder of the user's", top + QStringLiteral("/mine"), 0700, false, QString()},
        {"another user's folder all may write in, sticky", top + QStringLiteral("/sticky"), 01777, true,
         top + QStringLiteral("/sticky is another user's folder")},
        {"another user's folder", others, 0755, true, others + QStringLiteral(" is another user's folder")},
        {"a folder of the user's in another user's", others + QStringLiteral("/mine"), 0700, false,
         others + QStringLiteral(" is another user's folder")},
        {"a folder of the user's his group may write in", top + QStringLiteral("/group"), 0770, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(makeFolder(c.path, c.mode));
        if (c.othersFolder) {
            ASSERT_EQ(::chown(QFile::encodeName(c.path).constData(), other, gid_t(-1)), 0);
        }
        EXPECT_EQ(platform::whyNotUsersFolder(c.path), c.refused);
        QString why;
        const auto folder = platform::openUsersFolder(c.path, &why);
        EXPECT_EQ(folder != nullptr, c.refused.isEmpty());
        EXPECT_EQ(why, c.refused);

        // The same folder as the per-user store.
        const QByteArray before = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(QFileInfo(c.path).path()));
        const QString store = platform::perUserStore();
        ASSERT_EQ(::rename(QFile::encodeName(c.path).constData(), QFile::encodeName(store).constData()), 0);
        EXPECT_EQ(platform::computeDataFolder(), c.refused.isEmpty() ? store : programDir());
        ASSERT_EQ(::rename(QFile::encodeName(store).constData(), QFile::encodeName(c.path).constData()), 0);
        qputenv("XDG_DATA_HOME", before);
    }
}

// A folder files are brought back into (a restore's or a join's target) is
// reached from the root a folder at a time: a link is followed only where
// nobody but root and the user could have put it, another user's folder is
// refused but to root (an administrator restores into a user's folders),
// and the first folder on the way others may write in without the sticky
// bit is named; a link at the target's own name is never followed. What is
// reached is held, at its path with every link followed resolved.
TEST_F(OwnPlaceTest, ATargetIsReachedAFolderAtATimeThroughNoLinkAnotherCouldHavePut)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "folders and links of other users are made as root";
    const uid_t other = otherUser();
    ASSERT_NE(other, uid_t(-1));
    const uid_t stranger = 4242; // a third user, neither nobody nor root
    const QString top = tmpPath(QStringLiteral("targets"));
    ASSERT_TRUE(makeFolder(top, 0755));
    WithoutRootFileRights::openUp(top);
    const auto own = [](const QString& p, uid_t uid, gid_t gid = gid_t(-1)) {
        return ::lchown(QFile::encodeName(p).constData(), uid, gid) == 0;
    };
    const auto link = [](const QString& to, const QString& at) {
        return ::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()) == 0;
    };
    const QString mine = top + QStringLiteral("/mine");
    ASSERT_TRUE(makeFolder(mine + QStringLiteral("/below"), 0755) && makeFolder(mine, 0755));
    ASSERT_TRUE(makeFolder(top + QStringLiteral("/sticky"), 01777));
    ASSERT_TRUE(makeFolder(top + QStringLiteral("/sticky/kept"), 0755));
    ASSERT_TRUE(link(mine, top + QStringLiteral("/sticky/link")));
    ASSERT_TRUE(link(mine, top + QStringLiteral("/ours")));
    ASSERT_TRUE(link(QStringLiteral("mine/../mine"), top + QStringLiteral("/relative")));
    ASSERT_TRUE(link(mine, top + QStringLiteral("/theirs")) && own(top + QStringLiteral("/theirs"), other));
    const QString others = top + QStringLiteral("/others");
    ASSERT_TRUE(makeFolder(others + QStringLiteral("/inside"), 0755) && own(others, other)
                && own(others + QStringLiteral("/inside"), other));
    ASSERT_TRUE(link(mine, others + QStringLiteral("/link")));
    const QString strangers = top + QStringLiteral("/strangers");
    ASSERT_TRUE(makeFolder(strangers, 0755) && own(strangers, stranger));
    const QString shared = top + QStringLiteral("/shared");
    ASSERT_TRUE(makeFolder(shared + QStringLiteral("/below"), 0755) && makeFolder(shared, 0777));
    const QString group = top + QStringLiteral("/group");
    ASSERT_TRUE(makeFolder(group, 0775) && own(group, uid_t(-1), gid_t(stranger)));
    const QString ownGroup = top + QStringLiteral("/own-group");
    ASSERT_TRUE(makeFolder(ownGroup, 0775) && own(ownGroup, uid_t(-1), 0));
    ASSERT_TRUE(link(mine, ownGroup + QStringLiteral("/link")));
    ASSERT_TRUE(link(mine, group + QStringLiteral("/link")));
    {
        QFile f(top + QStringLiteral("/file"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    using Refusal = platform::TargetFolder::Refusal;
    struct Case {
        const char* what;
        QString path;
        bool asNobody;
        Refusal refusal;
        QString where;        // refused or not reached there; else the folder reached
        QString openToOthers; // named on the way
        int error = 0;
    };
    const Case cases[] = {
        {"a folder of the user's", mine, false, Refusal::None, mine, QString()},
        {"a link of root's in a folder only root may write", top + QStringLiteral("/ours/below"), false,
         Refusal::None, mine + QStringLiteral("/below"), QString()},
        {"a link with a way of its own back down", top + QStringLiteral("/relative/below"), false, Refusal::None,
         mine + QStringLiteral("/below"), QString()},
        {"a link of root's at the target's own name", top + QStringLiteral("/ours"), false, Refusal::Link,
         top + QStringLiteral("/ours"), QString()},
        {"a folder in a sticky folder others write in", top + QStringLiteral("/sticky/kept"), false, Refusal::None,
         top + QStringLiteral("/sticky/kept"), QString()},
        {"a link in a sticky folder others write in", top + QStringLiteral("/sticky/link/x"), false, Refusal::Link,
         top + QStringLiteral("/sticky/link"), QString()},
        {"another user's link", top + QStringLiteral("/theirs"), false, Refusal::Link, top + QStringLiteral("/theirs"),
         QString()},
        {"root's own link in another user's folder", others + QStringLiteral("/link"), false, Refusal::Link,
         others + QStringLiteral("/link"), QString()},
        {"another user's folder, reached by root", others + QStringLiteral("/inside"), false, Refusal::None,
         others + QStringLiteral("/inside"), QString()},
        {"another user's folder, for a user", strangers, true, Refusal::AnotherUsers, strangers, QString()},
        {"a folder of the user's below one all may write in", shared + QStringLiteral("/below"), false,
         Refusal::None, shared + QStringLiteral("/below"), shared},
        {"a folder the group of others may write in", group, false, Refusal::None, group, group},
        {"a folder the user's own group may write in", ownGroup, false, Refusal::None, ownGroup, QString()},
        {"a link in a folder the user's own group may write in", ownGroup + QStringLiteral("/link/below"), false,
         Refusal::None, mine + QStringLiteral("/below"), QString()},
        {"a link in a folder the group of others may write in", group + QStringLiteral("/link/below"), false,
         Refusal::Link, group + QStringLiteral("/link"), group},
        {"a missing folder", top + QStringLiteral("/none/x"), false, Refusal::NotReached,
         top + QStringLiteral("/none"), QString(), ENOENT},
        {"a file on the way", top + QStringLiteral("/file/x"), false, Refusal::NotReached,
         top + QStringLiteral("/file"), QString(), ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::TargetFolder t;
        // A file of the other user's, whose folders root passes.
        if (c.asNobody) {
            const WithoutRootFileRights nobody;
            ASSERT_TRUE(nobody.ok());
            t = platform::openTargetFolder(c.path, other);
        } else {
            t = platform::openTargetFolder(c.path, other);
        }
        EXPECT_EQ(t.refusal, c.refusal);
        EXPECT_EQ(t.openToOthers, c.openToOthers);
        EXPECT_EQ(t.anotherUsers, QString());
        if (!c.openToOthers.isEmpty()) {
            EXPECT_EQ(t.openToOthersWhy, c.openToOthers + QStringLiteral(" may be written by other users and is not sticky"));
        }
        ASSERT_EQ(t.folder != nullptr, c.refusal == Refusal::None);
        if (t.folder) {
            EXPECT_EQ(t.folder->path(), c.where);
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(c.where).constData(), &st), 0);
            EXPECT_EQ(t.folder->inode(), st.st_ino);
            EXPECT_TRUE(t.folder->stillAtItsPath());
        } else {
            EXPECT_EQ(t.where, c.where);
            EXPECT_EQ(t.error, c.error);
        }
    }
}

// Root brings a file back only through folders of root's and of the file's
// own user (its owner as the disc records it): any other user's folder on
// the way is named, the first of them, for the caller to ask about (one
// another user made where root's or the file's user's was, in a folder all
// may write in, as /tmp), and so is every user's folder when whose the
// file is is not known. For a user, another's folder is refused whoever's
// the file is.
TEST_F(OwnPlaceTest, RootPassesTheFoldersOfTheFilesOwnUserAndNamesAnyOtherUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "folders of other users are made as root";
    const uid_t user = otherUser();
    ASSERT_NE(user, uid_t(-1));
    const uid_t stranger = 4242; // a third user, neither nobody nor root
    const QString top = tmpPath(QStringLiteral("owners"));
    ASSERT_TRUE(makeFolder(top, 0755));
    WithoutRootFileRights::openUp(top);
    const auto folder = [](const QString& p, mode_t mode, uid_t uid) {
        return makeFolder(p, mode) && ::chown(QFile::encodeName(p).constData(), uid, gid_t(-1)) == 0;
    };
    const QString home = top + QStringLiteral("/home");
    ASSERT_TRUE(folder(home, 0755, user) && folder(home + QStringLiteral("/Docs"), 0755, user));
    const QString strangers = top + QStringLiteral("/strangers");
    ASSERT_TRUE(folder(strangers, 0755, stranger) && folder(strangers + QStringLiteral("/users"), 0755, user));
    const QString sticky = top + QStringLiteral("/sticky");
    ASSERT_TRUE(folder(sticky, 01777, 0) && folder(sticky + QStringLiteral("/Priv"), 0755, user));
    const QString open = sticky + QStringLiteral("/open");
    ASSERT_TRUE(folder(open, 0777, stranger));
    const QString roots = top + QStringLiteral("/roots");
    ASSERT_TRUE(folder(roots, 0700, 0));
    const QString another = QStringLiteral(" is another user's folder");
    const QString notSticky = QStringLiteral(" may be written by other users and is not sticky");
    using Refusal = platform::TargetFolder::Refusal;
    struct Case {
        const char* what;
        QString path;
        std::optional<unsigned> owner; // the file's
        bool asUser;                   // walked by the user, not root
        QString anotherUsers;          // named on the way
        QString openToOthers;
        Refusal refusal = Refusal::None;
    };
    const Case cases[] = {
        {"the user's file into the user's folders", home + QStringLiteral("/Docs"), user, false, QString(), QString()},
        {"root's file into the user's folders", home + QStringLiteral("/Docs"), 0u, false, home, QString()},
        {"a third user's file into the user's folders", home + QStringLiteral("/Docs"), unsigned(stranger), false, home,
         QString()},
        {"a file of an owner not known into the user's folders", home + QStringLiteral("/Docs"), std::nullopt, false,
         home, QString()},
        {"the user's file through a third user's folder", strangers + QStringLiteral("/users"), user, false, strangers,
         QString()},
        {"root's file into the folder another user made at its name", sticky + QStringLiteral("/Priv"), 0u, false,
         sticky + QStringLiteral("/Priv"), QString()},
        {"the user's file into the folder he made", sticky + QStringLiteral("/Priv"), user, false, QString(), QString()},
        {"the user's file into root's folder", roots, user, false, QString(), QString()},
        {"root's file into root's folder", roots, 0u, false, QString(), QString()},
        {"the user's file into a third user's folder all may write in", open, user, false, open, open},
        {"the third user's file into his folder all may write in", open, unsigned(stranger), false, QString(), open},
        {"a user: another's folder, the file his", strangers, unsigned(stranger), true, QString(), QString(),
         Refusal::AnotherUsers},
        {"a user: his own folders, root's file", home + QStringLiteral("/Docs"), 0u, true, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::TargetFolder t;
        if (c.asUser) {
            const WithoutRootFileRights nobody;
            ASSERT_TRUE(nobody.ok());
            t = platform::openTargetFolder(c.path, c.owner);
        } else {
            t = platform::openTargetFolder(c.path, c.owner);
        }
        EXPECT_EQ(t.refusal, c.refusal);
        ASSERT_EQ(t.folder != nullptr, c.refusal == Refusal::None);
        if (!t.folder) {
            EXPECT_EQ(t.where, c.path);
            continue;
        }
        EXPECT_EQ(t.folder->path(), c.path);
        EXPECT_EQ(t.anotherUsers, c.anotherUsers);
        EXPECT_EQ(t.openToOthers, c.openToOthers);
        // Each folder named, with its words, another user's first.
        QStringList doubts;
        if (!c.anotherUsers.isEmpty())
            doubts << c.anotherUsers + another;
        if (!c.openToOthers.isEmpty())
            doubts << c.openToOthers + notSticky;
        EXPECT_EQ(t.doubts(), doubts);
    }
}
