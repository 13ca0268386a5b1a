/*
 * Creates a throwaway system account with useradd, runs programs or test code under its ids, and
 * deletes it when the object is destroyed. Creation looks up the uid and gid that the other calls
 * rely on. Exec only builds a setpriv prefix for the caller to launch, while RunAs forks and
 * changes ids in the child alone, so the test process stays root and can still run userdel at the
 * end.
 */
#include "LocalUser.h"

#include <atomic>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Process.h"

namespace testsupport
{

namespace
{

bool Found(const char* program)
{
    return access(program, X_OK) == 0;
}

}  // namespace

std::unique_ptr<LocalUser> LocalUser::Create(std::string* whyNot)
{
    if (geteuid() != 0)
    {
        *whyNot = "not root: no second user can be made";
        return nullptr;
    }
    for (const char* program : {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/bin/setpriv"})
        if (!Found(program))
        {
            *whyNot = std::string(program) + " is not installed";
            return nullptr;
        }
    static std::atomic<int> made{0};
    std::unique_ptr<LocalUser> user(new LocalUser);
    user->m_name = "palisar-t" + std::to_string(getpid()) + "-" + std::to_string(++made);
    int code = -1;
    const std::string said =
        RunCapture({"/usr/sbin/useradd", "--system", "--no-create-home", "--user-group", "--shell",
                    "/usr/sbin/nologin", user->m_name},
                   &code);
    const passwd* entry = code == 0 ? getpwnam(user->m_name.c_str()) : nullptr;
    if (!entry)
    {
        *whyNot = "useradd " + user->m_name + " failed (" + std::to_string(code) + ") " + said;
        return nullptr;
    }
    user->m_uid = entry->pw_uid;
    user->m_gid = entry->pw_gid;
    return user;
}

LocalUser::~LocalUser()
{
    int code = -1;
    RunCapture({"/usr/sbin/userdel", m_name}, &code);
}

std::vector<std::string> LocalUser::Exec() const
{
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(m_uid),
            "--regid=" + std::to_string(m_gid), "--clear-groups", "--"};
}

int LocalUser::RunAs(const std::function<int()>& work) const
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        // Groups and gid go first: once the uid is no longer root, the process may not change
        // them.
        if (setgroups(0, nullptr) != 0 || setresgid(m_gid, m_gid, m_gid) != 0 ||
            setresuid(m_uid, m_uid, m_uid) != 0)
            _exit(126);
        // Only the low 8 bits survive as the exit status, so a result of 256 comes back as 0 and
        // -1 as 255.
        _exit(work());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace testsupport
