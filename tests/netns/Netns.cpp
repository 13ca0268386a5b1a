/*
 * Builds a small simulated network by running the ip command: a hub namespace holding a bridge,
 * and one namespace per host, joined to it by a veth pair. Create works through the steps in order
 * and stops at the first failure; each namespace is recorded once it exists, so the destructor can
 * remove a half-built venue as well as a finished one. Exec and RunIn find a host's namespace by
 * its label, the first to start a program there, the second to run code on a thread inside it.
 * Both go by the namespace's name, so the Venue must still be alive.
 */
#include "Netns.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace netns
{

std::string IpCommand()
{
    // Full paths are needed because posix_spawn in Run does not search PATH.
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (access(path, X_OK) == 0)
            return path;
    return std::string();
}

// Waits for the command to end. `error` must not be null; it is written only on failure.
bool Venue::Run(const std::vector<std::string>& argv, std::string* error)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Its complaints go to a file, to be told when it fails.
    char errorPath[] = "/tmp/i24-netns-XXXXXX";
    // mkstemp puts the real name into errorPath, which unlink needs later. If it fails, the
    // command still runs, with its complaints going to this process's standard error.
    const int errorFd = mkstemp(errorPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (spawned == 0)
        waitpid(pid, &status, 0);
    std::string said;
    if (errorFd >= 0)
    {
        char buffer[512];
        // The child's descriptor shares this one's file offset, which its output has moved to the
        // end; without rewinding, nothing would be read.
        lseek(errorFd, 0, SEEK_SET);
        const ssize_t got = read(errorFd, buffer, sizeof buffer - 1);
        if (got > 0)
            said.assign(buffer, size_t(got));
        close(errorFd);
        unlink(errorPath);
    }
    // A command killed by a signal counts as failed too.
    if (spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    std::string command;
    for (const std::string& a : argv)
        command += (command.empty() ? "" : " ") + a;
    *error = command + " failed" + (said.empty() ? std::string() : ": " + said);
    while (!error->empty() && error->back() == '\n')
        error->pop_back();
    return false;
}

std::unique_ptr<Venue> Venue::Create(const std::vector<Host>& hosts, std::string* whyNot)
{
    const std::string ip = IpCommand();
    if (ip.empty())
    {
        *whyNot = "no ip command (iproute2)";
        return nullptr;
    }
    if (geteuid() != 0)
    {
        *whyNot = "network namespaces need root";
        return nullptr;
    }
    std::unique_ptr<Venue> venue(new Venue);
    const std::string tag = "i24" + std::to_string(getpid());
    venue->m_hub = tag + "hub";
    const std::string hub = venue->m_hub;
    if (!venue->Run({ip, "netns", "add", hub}, whyNot))
    {
        // An empty hub name keeps the destructor from deleting a namespace this venue did not
        // create.
        venue->m_hub.clear();
        return nullptr;
    }
    // Multicast is flooded to every port: without a querier on the bridge
    // its snooping would wait for one before forwarding some groups.
    bool ok =
        venue->Run({ip, "-n", hub, "link", "add", "br0", "type", "bridge"}, whyNot) &&
        venue->Run({ip, "-n", hub, "link", "set", "br0", "type", "bridge", "mcast_snooping", "0"},
                   whyNot) &&
        venue->Run({ip, "-n", hub, "link", "set", "br0", "up"}, whyNot);
    for (size_t i = 0; ok && i < hosts.size(); ++i)
    {
        const std::string name = tag + hosts[i].label;
        const std::string link = "v" + std::to_string(i);
        ok = venue->Run({ip, "netns", "add", name}, whyNot);
        if (!ok)
            break;
        // Recorded before the links are made, so a later failure still gets it deleted.
        venue->m_namespaces.emplace_back(hosts[i].label, name);
        // Creating eth0 directly in the host's namespace lets every host use that name. The
        // multicast route comes last because the kernel refuses routes on a device that is down.
        ok = venue->Run({ip, "-n", hub, "link", "add", link, "type", "veth", "peer", "name", "eth0",
                         "netns", name},
                        whyNot) &&
             venue->Run({ip, "-n", hub, "link", "set", link, "master", "br0"}, whyNot) &&
             venue->Run({ip, "-n", hub, "link", "set", link, "up"}, whyNot) &&
             venue->Run({ip, "-n", name, "link", "set", "lo", "up"}, whyNot) &&
             venue->Run({ip, "-n", name, "addr", "add", hosts[i].address + "/24", "dev", "eth0"},
                        whyNot) &&
             venue->Run({ip, "-n", name, "link", "set", "eth0", "up"}, whyNot) &&
             venue->Run({ip, "-n", name, "route", "add", "224.0.0.0/4", "dev", "eth0"}, whyNot);
    }
    if (!ok)
        return nullptr;
    return venue;
}

Venue::~Venue()
{
    const std::string ip = IpCommand();
    std::string ignored;
    // Errors are ignored so that one failed deletion does not stop the rest.
    for (const auto& [label, name] : m_namespaces)
        Run({ip, "netns", "del", name}, &ignored);
    if (!m_hub.empty())
        Run({ip, "netns", "del", m_hub}, &ignored);
}

const std::string& Venue::Namespace(const std::string& label) const
{
    for (const auto& [l, name] : m_namespaces)
        if (l == label)
            return name;
    throw std::runtime_error("no host " + label + " in the simulated venue");
}

std::vector<std::string> Venue::Exec(const std::string& label) const
{
    return {IpCommand(), "netns", "exec", Namespace(label)};
}

void Venue::RunIn(const std::string& label, const std::function<void()>& work) const
{
    const std::string path = "/var/run/netns/" + Namespace(label);
    std::string failure;
    // setns moves only the calling thread, so the caller stays in its own namespace. `work` must
    // not throw: an exception leaving a thread's function ends the process.
    std::thread thread([&] {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
        {
            failure = "cannot enter " + path;
            if (fd >= 0)
                close(fd);
            return;
        }
        close(fd);
        work();
    });
    // After the join, `failure` can be read without a lock.
    thread.join();
    if (!failure.empty())
        throw std::runtime_error(failure);
}

}  // namespace netns
