#pragma once
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{

// A user of this machine made for a test and removed after it: for what
// another user can and cannot do to a running Palisar (its lock, its quit
// socket). Needs root and useradd; Create says why not where it cannot be
// made. The user has no home and no login shell.
class LocalUser
{
public:
    static std::unique_ptr<LocalUser> Create(std::string* whyNot);
    ~LocalUser();
    LocalUser(const LocalUser&) = delete;
    LocalUser& operator=(const LocalUser&) = delete;

    const std::string& name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // The command that runs a program as this user, to put in front of its
    // argv; it execs the program in its own process.
    std::vector<std::string> Exec() const;
    // Runs `work` in a child process that has become this user, and returns
    // what it returned (or -1 when the child did not end by itself).
    int RunAs(const std::function<int()>& work) const;

private:
    LocalUser() = default;
    std::string m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

}  // namespace testsupport
