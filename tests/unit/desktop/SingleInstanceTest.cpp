// The single-instance lock and its quit channel, within one process: a
// second claim on the same file's lock conflicts just as another process's
// would, since each claim opens the lock file anew.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>

#include "LocalUser.h"
#include "Process.h"
#include "desktop/ShutdownSignals.h"
#include "desktop/SingleInstance.h"
#include "WaitFor.h"

namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::TimeLimit;

TEST(SingleInstance, OneClaimPerSettingsFileAndReleasedWithTheInstance)
{
    testsupport::TempDir dir;
    std::string error;
    {
        SingleInstance first(dir.path(), "/shows/a.ini");
        ASSERT_EQ(first.TryClaim(&error), SingleInstance::Claim::First) << error;
        EXPECT_GE(first.ChannelFd(), 0);

        SingleInstance same(dir.path(), "/shows/a.ini");
        EXPECT_EQ(same.TryClaim(&error), SingleInstance::Claim::AlreadyRunning);
        EXPECT_LT(same.ChannelFd(), 0);

        SingleInstance other(dir.path(), "/shows/b.ini");
        EXPECT_EQ(other.TryClaim(&error), SingleInstance::Claim::First) << error;
    }
    SingleInstance later(dir.path(), "/shows/a.ini");
    EXPECT_EQ(later.TryClaim(&error), SingleInstance::Claim::First) << error;
}

// A directory of starts with ever new settings files must not fill up; and
// a start that found another instance running must leave that one's files
// alone, or a third start would run beside the first.
TEST(SingleInstance, AnEndedInstanceTakesItsFilesAlongAndARefusedClaimTouchesNone)
{
    testsupport::TempDir dir;
    const std::string lock = dir.file("palisar-" + InstanceKey("/shows/a.ini") + ".lock");
    const std::string sock = dir.file("palisar-" + InstanceKey("/shows/a.ini") + ".sock");
    std::string error;
    {
        SingleInstance first(dir.path(), "/shows/a.ini");
        ASSERT_EQ(first.TryClaim(&error), SingleInstance::Claim::First) << error;
        EXPECT_TRUE(fs::exists(lock));
        EXPECT_TRUE(fs::is_socket(sock));
        {
            SingleInstance refused(dir.path(), "/shows/a.ini");
            EXPECT_EQ(refused.TryClaim(&error), SingleInstance::Claim::AlreadyRunning);
        }
        EXPECT_TRUE(fs::exists(lock)) << "a refused start removed the running one's lock";
        EXPECT_TRUE(fs::is_socket(sock));
        SingleInstance third(dir.path(), "/shows/a.ini");
        EXPECT_EQ(third.TryClaim(&error), SingleInstance::Claim::AlreadyRunning);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));

    SingleInstance next(dir.path(), "/shows/a.ini");
    EXPECT_EQ(next.TryClaim(&error), SingleInstance::Claim::First) << error;
}

TEST(SingleInstance, FilesLeftByAKilledInstanceDoNotBlockTheNextStart)
{
    testsupport::TempDir dir;
    const std::string key = InstanceKey("/shows/a.ini");
    // What SIGKILL leaves: the lock file (its lock went with the process)
    // and a socket file nobody listens on.
    std::ofstream(dir.file("palisar-" + key + ".lock")) << "";
    std::ofstream(dir.file("palisar-" + key + ".sock")) << "";

    std::string error;
    SingleInstance next(dir.path(), "/shows/a.ini");
    ASSERT_EQ(next.TryClaim(&error), SingleInstance::Claim::First) << error;
    EXPECT_GE(next.ChannelFd(), 0) << error;
    EXPECT_TRUE(fs::is_socket(dir.file("palisar-" + key + ".sock")));
}

TEST(SingleInstance, QuitReachesTheRunningInstanceAndNothingElse)
{
    testsupport::TempDir dir;
    EXPECT_EQ(RequestQuit(dir.path(), "/shows/a.ini", TimeLimit(2s)), QuitOutcome::NoneRunning);

    // The instance runs in a child, which ends once its channel says quit.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        std::string error;
        SingleInstance instance(dir.path(), "/shows/a.ini");
        if (instance.TryClaim(&error) != SingleInstance::Claim::First)
            _exit(3);
        (void)!write(ready[1], "r", 1);
        // A client that sends something else is not a quit request.
        while (!instance.AcceptQuitRequest())
            std::this_thread::sleep_for(5ms);
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    EXPECT_EQ(RequestQuit(dir.path(), "/shows/b.ini", TimeLimit(2s)), QuitOutcome::NoneRunning);
    EXPECT_EQ(RequestQuit(dir.path(), "/shows/a.ini", TimeLimit(10s)), QuitOutcome::Ended);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(RequestQuit(dir.path(), "/shows/a.ini", TimeLimit(2s)), QuitOutcome::NoneRunning);
    close(ready[0]);
    close(ready[1]);
}

const char kQuitLine[] = "quit\n";

// A client of the quit socket, connected to `path`.
int ConnectTo(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end answered or closed within the usual wait.
bool Answered(int fd)
{
    pollfd answer{fd, POLLIN, 0};
    return poll(&answer, 1, int(TimeLimit(10s).count())) == 1;
}

// The channel's thread reads each request whole, in whatever pieces it
// comes, and answers it; anything else is no request, and a client that
// says nothing is let go after its short while.
TEST(SingleInstance, TheChannelTakesAWholeRequestInPiecesAndNothingElse)
{
    testsupport::TempDir dir;
    std::string error;
    SingleInstance instance(dir.path(), "/shows/a.ini");
    ASSERT_EQ(instance.TryClaim(&error), SingleInstance::Claim::First) << error;
    const std::string path = dir.file("palisar-" + InstanceKey("/shows/a.ini") + ".sock");
    const struct
    {
        const char* what;
        std::vector<std::string> pieces;
        bool quit;
    } cases[] = {
        {"the request at once", {"quit\n"}, true},
        {"the request a byte at a time", {"q", "u", "i", "t", "\n"}, true},
        {"another word", {"quiet\n"}, false},
        {"the request without its line end", {"quit"}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int fd = ConnectTo(path);
        ASSERT_GE(fd, 0);
        for (const std::string& piece : c.pieces)
            ASSERT_EQ(send(fd, piece.data(), piece.size(), MSG_NOSIGNAL), ssize_t(piece.size()));
        if (!c.quit)
            shutdown(fd, SHUT_WR);
        char reply[8] = {};
        ASSERT_TRUE(Answered(fd)) << "no answer, and the connection still open";
        const ssize_t got = read(fd, reply, sizeof reply);
        EXPECT_EQ(std::string(reply, size_t(std::max<ssize_t>(got, 0))), c.quit ? "ok\n" : "");
        close(fd);
        if (c.quit)
            EXPECT_TRUE(testsupport::WaitFor("the request taken",
                                             [&] { return instance.AcceptQuitRequest(); }));
        else
            EXPECT_FALSE(instance.AcceptQuitRequest());
    }
    // One that says nothing is closed from the other end after a while.
    const int silent = ConnectTo(path);
    ASSERT_GE(silent, 0);
    char byte;
    ASSERT_TRUE(Answered(silent)) << "the silent client was never let go";
    EXPECT_EQ(read(silent, &byte, 1), 0);
    close(silent);
    EXPECT_FALSE(instance.AcceptQuitRequest());
}

// What another user of the machine can do to this user's instance: the
// folder of the lock and the quit socket, the socket's mode, who may ask,
// where a quit request goes, links planted at the files' paths.
class AnotherUser : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_other = testsupport::LocalUser::Create(&s_whyNot); }
    static void TearDownTestSuite() { s_other.reset(); }
    void SetUp() override
    {
        if (!s_other)
            GTEST_SKIP() << s_whyNot;
    }

    static std::unique_ptr<testsupport::LocalUser> s_other;
    static std::string s_whyNot;
};
std::unique_ptr<testsupport::LocalUser> AnotherUser::s_other;
std::string AnotherUser::s_whyNot;

// Sets XDG_RUNTIME_DIR for the life of the object, or unsets it.
class RuntimeDir
{
public:
    explicit RuntimeDir(const char* value)
    {
        if (const char* before = std::getenv("XDG_RUNTIME_DIR"))
            m_before = before;
        if (value)
            setenv("XDG_RUNTIME_DIR", value, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeDir()
    {
        if (m_before)
            setenv("XDG_RUNTIME_DIR", m_before->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<std::string> m_before;
};

TEST_F(AnotherUser, TheLockFolderIsOnlyEverThisUsersPrivateFolder)
{
    testsupport::TempDir dir;
    const std::string own = dir.file("own");
    const std::string open = dir.file("open");
    const std::string theirs = dir.file("theirs");
    const std::string link = dir.file("link");
    fs::create_directory(own);
    chmod(own.c_str(), 0700);
    fs::create_directory(open);
    chmod(open.c_str(), 0777);
    fs::create_directory(theirs);
    chmod(theirs.c_str(), 0700);
    ASSERT_EQ(chown(theirs.c_str(), s_other->uid(), s_other->gid()), 0);
    fs::create_directory_symlink(own, link);
    const std::string fallback = "/tmp/palisar-" + std::to_string(getuid());
    const struct
    {
        const char* what;
        std::optional<std::string> runtime;
        std::string used;
        const char* said;  // in the note; empty: no note
    } cases[] = {
        {"this user's private folder", own, own, ""},
        {"a folder open to others", open, fallback, "others may use it: mode 0777"},
        {"another user's folder", theirs, fallback,
         "it belongs to user "},  // the other user's number follows
        {"a link to a private folder", link, fallback, "it is a link"},
        {"/tmp itself", std::string("/tmp"), fallback, "others may use it: mode 1777"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RuntimeDir runtime(c.runtime ? c.runtime->c_str() : nullptr);
        std::string note;
        EXPECT_EQ(InstanceDirectory(&note), c.used);
        if (*c.said)
        {
            EXPECT_NE(note.find(c.said), std::string::npos) << note;
            EXPECT_NE(note.find("the lock and the quit socket are in " + fallback + " instead"),
                      std::string::npos)
                << note;
        }
        else
            EXPECT_EQ(note, "");
    }

    // Without XDG_RUNTIME_DIR, the fallback another user made first is
    // passed over for a fresh one, and every run of this user's finds the
    // same one: here a user of its own, whose /tmp/palisar-<uid> nobody
    // else uses.
    std::string whyNot;
    const auto victim = testsupport::LocalUser::Create(&whyNot);
    ASSERT_TRUE(victim) << whyNot;
    const std::string planted = "/tmp/palisar-" + std::to_string(victim->uid());
    const std::string fresh = planted + "-1";
    // Both go with the test, whatever it found: the user's number may be
    // given out again.
    const auto removeBoth = [&] {
        std::error_code ignored;
        fs::remove_all(fresh, ignored);
        fs::remove_all(planted, ignored);
    };
    removeBoth();
    const std::shared_ptr<void> removed(nullptr, [&](void*) { removeBoth(); });
    fs::create_directory(planted);
    chmod(planted.c_str(), 0777);
    ASSERT_EQ(chown(planted.c_str(), s_other->uid(), s_other->gid()), 0);
    RuntimeDir unset(nullptr);
    for (int run = 0; run < 2; ++run)
    {
        const int code = victim->RunAs([&] {
            std::string note;
            const std::string used = InstanceDirectory(&note);
            const bool said =
                note.find(planted + " is not this user's private folder") != std::string::npos;
            return used == fresh && said ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "run " << run << ": not " << fresh << ", or nothing said";
    }
    struct stat info;
    ASSERT_EQ(lstat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, victim->uid());
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(AnotherUser, TheSocketIsThisUsersAloneAndOnlyThisUserMayAskToQuit)
{
    testsupport::TempDir dir;
    // A folder others may pass through, as a shared one would be: the
    // socket's own mode and the check of each client's user must hold.
    chmod(dir.path().c_str(), 0755);
    const mode_t before = umask(0);
    SingleInstance instance(dir.path(), "/shows/a.ini");
    std::string error;
    const SingleInstance::Claim claim = instance.TryClaim(&error);
    umask(before);
    ASSERT_EQ(claim, SingleInstance::Claim::First) << error;
    const std::string path = dir.file("palisar-" + InstanceKey("/shows/a.ini") + ".sock");
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "with umask 000";

    // Had it been reachable all the same: the other user asks, and is let
    // go without an answer or a quit.
    chmod(path.c_str(), 0666);
    const int code = s_other->RunAs([&] {
        const int fd = ConnectTo(path);
        if (fd < 0)
            return 2;
        (void)!send(fd, kQuitLine, sizeof kQuitLine - 1, MSG_NOSIGNAL);
        char reply[4] = {};
        if (!Answered(fd))
            return 3;
        return read(fd, reply, sizeof reply) > 0 ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "the other user's request was answered";
    EXPECT_TRUE(testsupport::HoldsFor([&] { return !instance.AcceptQuitRequest(); }, 300ms))
        << "the other user's request was taken";
    // This user's still is.
    const int fd = ConnectTo(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, kQuitLine, sizeof kQuitLine - 1, MSG_NOSIGNAL), 5);
    EXPECT_TRUE(testsupport::WaitFor("this user's request taken",
                                     [&] { return instance.AcceptQuitRequest(); }));
    close(fd);
}

// A quit request goes only to this user's own instance: a socket another
// user planted at the path, or listens on, learns nothing.
TEST_F(AnotherUser, AQuitRequestGoesToNoOtherUsersSocket)
{
    testsupport::TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const std::string key = InstanceKey("/shows/a.ini");
    const std::string lock = dir.file("palisar-" + key + ".lock");
    const std::string sock = dir.file("palisar-" + key + ".sock");
    const struct
    {
        const char* what;
        bool ownLockHeld;  // this user's instance holds the lock; else the other user does
        QuitOutcome outcome;
    } cases[] = {
        {"the other user holds a lock file of its own there", false, QuitOutcome::NoneRunning},
        {"this user's lock is held, the socket is the other user's", true, QuitOutcome::NotOurs},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(lock);
        fs::remove(sock);
        std::unique_ptr<SingleInstance> own;
        std::string error;
        if (c.ownLockHeld)
        {
            own = std::make_unique<SingleInstance>(dir.path(), "/shows/a.ini");
            ASSERT_EQ(own->TryClaim(&error), SingleInstance::Claim::First) << error;
            fs::remove(sock);
        }
        // The other user listens at the socket's path (holding a lock file
        // of its own where there is none) and says what it heard.
        int heard[2];
        ASSERT_EQ(pipe(heard), 0);
        int listening[2];
        ASSERT_EQ(pipe(listening), 0);
        const pid_t planter = fork();
        ASSERT_GE(planter, 0);
        if (planter == 0)
        {
            if (setgroups(0, nullptr) != 0 ||
                setresgid(s_other->gid(), s_other->gid(), s_other->gid()) != 0 ||
                setresuid(s_other->uid(), s_other->uid(), s_other->uid()) != 0)
                _exit(126);
            const int lockFd = c.ownLockHeld ? -1 : open(lock.c_str(), O_RDWR | O_CREAT, 0644);
            if (lockFd >= 0)
                flock(lockFd, LOCK_EX);
            const int server = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", sock.c_str());
            if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                chmod(sock.c_str(), 0777) != 0 || listen(server, 4) != 0)
                _exit(2);
            (void)!write(listening[1], "l", 1);
            const int client = accept(server, nullptr, nullptr);
            char got[8] = {};
            const ssize_t n = read(client, got, sizeof got);
            (void)!write(client, "ok\n", 3);
            (void)!write(heard[1], got, size_t(std::max<ssize_t>(n, 0)));
            _exit(0);
        }
        char byte;
        ASSERT_EQ(read(listening[0], &byte, 1), 1);
        EXPECT_EQ(RequestQuit(dir.path(), "/shows/a.ini", TimeLimit(2s)), c.outcome);
        kill(planter, SIGKILL);
        waitpid(planter, nullptr, 0);
        close(heard[1]);
        char got[8] = {};
        EXPECT_LE(read(heard[0], got, sizeof got), 0) << "the planted socket heard: " << got;
        for (int fd : {heard[0], listening[0], listening[1]})
            close(fd);
    }
}

// Nothing another user can do counts here, but a link at the lock's path
// must not be followed: the lock would be taken on whatever it points to.
TEST(SingleInstance, ALinkAtTheLockPathIsNotFollowed)
{
    testsupport::TempDir dir;
    const std::string target = dir.write("target", "keep\n");
    fs::create_symlink(target, dir.file("palisar-" + InstanceKey("/shows/a.ini") + ".lock"));
    SingleInstance instance(dir.path(), "/shows/a.ini");
    std::string error;
    EXPECT_EQ(instance.TryClaim(&error), SingleInstance::Claim::Unavailable);
    EXPECT_NE(error.find("a link is there"), std::string::npos) << error;
    const int fd = open(target.c_str(), O_RDONLY);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the link's target was locked";
    close(fd);
    EXPECT_EQ(testsupport::ReadFile(target), "keep\n");
}

TEST(SingleInstance, KeysTellSettingsFilesApart)
{
    EXPECT_EQ(InstanceKey("/shows/a.ini"), InstanceKey("/shows/a.ini"));
    EXPECT_NE(InstanceKey("/shows/a.ini"), InstanceKey("/shows/b.ini"));
    EXPECT_NE(InstanceKey("/shows/a.ini"), InstanceKey("/shows/a.ini "));
    EXPECT_EQ(InstanceKey("").size(), 16u);
}

TEST(ShutdownSignals, EachSignalIsWaitingInThePipeInsteadOfEndingTheProcess)
{
    ASSERT_TRUE(InstallShutdownSignals());
    ASSERT_GE(ShutdownSignalFd(), 0);
    EXPECT_EQ(TakeShutdownSignal(), 0) << "nothing pending yet";
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        ASSERT_EQ(raise(signal), 0);
        EXPECT_EQ(TakeShutdownSignal(), signal);
    }
    EXPECT_EQ(TakeShutdownSignal(), 0);
}

}  // namespace
