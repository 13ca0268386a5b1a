#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace netns
{

// A simulated venue: Linux network namespaces, one per machine, joined by a
// bridge that sits in a namespace of its own, so that nothing touches this
// machine's own network. Every name carries "i24" and this process's id,
// so runs side by side never meet. Needs root (CAP_SYS_ADMIN and
// CAP_NET_ADMIN) and the ip command.
class Venue
{
public:
    struct Host
    {
        std::string label;    // "foh", "sender"
        std::string address;  // 10.24.0.1: a /24 on the bridge
    };

    // Nothing, with *whyNot, when namespaces cannot be made here.
    static std::unique_ptr<Venue> Create(const std::vector<Host>& hosts, std::string* whyNot);
    // Deletes the namespaces (the bridge and the links go with them).
    ~Venue();
    Venue(const Venue&) = delete;
    Venue& operator=(const Venue&) = delete;

    // The command that runs a program in the host's namespace, to put in
    // front of its argv; it execs the program in its own process.
    std::vector<std::string> Exec(const std::string& label) const;
    // Runs `work` on a thread that has entered the host's namespace, and
    // waits for it: sockets made there stay in that namespace, wherever
    // they are used afterwards.
    void RunIn(const std::string& label, const std::function<void()>& work) const;
    const std::string& Namespace(const std::string& label) const;

private:
    Venue() = default;
    bool Run(const std::vector<std::string>& argv, std::string* error);

    std::string m_hub;
    std::vector<std::pair<std::string, std::string>> m_namespaces;  // label, name
};

// The ip command's path, or empty.
std::string IpCommand();

}  // namespace netns
