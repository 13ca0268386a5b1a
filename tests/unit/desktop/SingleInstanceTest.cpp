// The single-instance lock and its quit channel, within one process: a
// second claim on the same file's lock conflicts just as another process's
// would, since each claim opens the lock file anew.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
