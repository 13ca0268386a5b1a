/*
 * Keeps a desktop-entry file for each settings path in the user's autostart directory. Nothing is
 * remembered between calls: enabling, disabling and checking each work out the file's path again
 * from the environment and the settings path, so they agree only while both stay the same.
 * Enabling creates the directory, writes the whole text to a ".new" file beside the entry and then
 * renames it into place. Errors are reported from errno, so the message has to be built before any
 * cleanup call.
 */
#include "desktop/Autostart.h"

#include "desktop/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const char kAutostartDir[] = "/autostart/";

// Returns an absolute path, or an empty string if no source gives one. A relative variable is
// passed over as if unset, and the account database stands in for a missing HOME.
std::string ConfigHome()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return config;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
    {
        const passwd* account = getpwuid(getuid());
        home = account ? account->pw_dir : nullptr;
    }
    if (!home || home[0] != '/')
        return std::string();
    std::string dir = home;
    // Trailing slashes go, so "/home/user/" gives "/home/user/.config"; a home of "/" gives
    // "/.config" instead of "//.config".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return (dir == "/" ? std::string() : dir) + "/.config";
}

bool MakeDirectories(const std::string& path)
{
    // Starts after the leading slash and creates each parent in turn: "/home", then "/home/user",
    // and so on. Directories already there give EEXIST, which is no failure.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        if (mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string ErrorText(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

std::string PlainStem(const std::string& settingsPath)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is used.
    return AutostartStem(settingsPath.substr(settingsPath.rfind('/') + 1));
}

}  // namespace

std::string AutostartEntryName(const std::string& settingsPath)
{
    if (settingsPath.empty())
        return "palisar.desktop";
    const std::string stem = PlainStem(settingsPath);
    return "palisar-" + (stem.empty() ? std::string() : stem + "-") + InstanceKey(settingsPath) +
           ".desktop";
}

std::string AutostartEntryPath(const std::string& settingsPath)
{
    const std::string config = ConfigHome();
    return config.empty() ? std::string()
                          : config + kAutostartDir + AutostartEntryName(settingsPath);
}

std::string ExecArgument(const std::string& argument)
{
    // Characters that the desktop-entry rules reserve in an unquoted
    // argument; inside quotes four of them still need a backslash.
    const bool quote = argument.empty() ||
                       argument.find_first_of(" \t\n\r\"'\\><~|&;$*?#()`") != std::string::npos;
    // Two layers of escaping follow, and their order matters. First the argument is quoted for the
    // Exec line, then the result is escaped as a value of the file. So a$b becomes "a\$b" and then
    // "a\\$b", and a single backslash ends up as four.
    std::string exec;
    if (quote)
        exec += '"';
    for (char c : argument)
    {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            exec += '\\';
        exec += c;
        // A single "%" would start a field code on the Exec line, so 50% is written 50%%.
        if (c == '%')
            exec += '%';
    }
    if (quote)
        exec += '"';

    // The Exec value is itself a string of the file, with its own escapes.
    std::string value;
    for (char c : exec)
    {
        switch (c)
        {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c;
        }
    }
    return value;
}

std::string AutostartEntry(const std::string& executable, const std::string& settingsPath)
{
    std::string exec = ExecArgument(executable);
    if (!settingsPath.empty())
        exec += " " + ExecArgument(settingsPath);
    const std::string stem = PlainStem(settingsPath);
    // The name shown uses the stem, whose restricted characters cannot break the line or need
    // escaping.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Palisar" +
           (settingsPath.empty() || stem.empty() ? std::string() : " (" + stem + ")") +
           "\n"
           "Comment=Shows MIDI System-Exclusive alerts on screen\n"
           "Exec=" +
           exec +
           "\n"
           "Icon=palisar\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool EnableAutostart(const std::string& executable, const std::string& settingsPath,
                     std::string* error)
{
    const std::string path = AutostartEntryPath(settingsPath);
    if (path.empty())
    {
        *error = "no home directory to keep the autostart entry in";
        return false;
    }
    const std::string dir = path.substr(0, path.rfind('/'));
    if (!MakeDirectories(dir))
    {
        *error = ErrorText("cannot create", dir);
        return false;
    }
    const std::string text = AutostartEntry(executable, settingsPath);
    const std::string temporary = path + ".new";
    // What a write that was killed left is no file of anyone's: it goes,
    // and a link in its place is not written through.
    unlink(temporary.c_str());
    // O_EXCL makes the open fail if something has taken the name again since the unlink.
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
    {
        *error = ErrorText("cannot write", temporary);
        return false;
    }
    size_t done = 0;
    // One write may take only part of the text, so each pass goes on from what is done; an
    // interrupted call is simply repeated.
    while (done < text.size())
    {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // The data is flushed to disk before the rename, so that a crash cannot leave the entry's name
    // on an empty file.
    bool written = done == text.size() && fsync(fd) == 0;
    if (!written)
        *error = ErrorText("cannot write", temporary);
    // Closing can still report a failed write. The descriptor is closed in either case, but an
    // earlier error message is kept.
    if (close(fd) != 0 && written)
    {
        *error = ErrorText("cannot write", temporary);
        written = false;
    }
    if (!written)
    {
        unlink(temporary.c_str());
        return false;
    }
    // Both names are in one directory, so the rename replaces an older entry in a single step.
    if (rename(temporary.c_str(), path.c_str()) != 0)
    {
        *error = ErrorText("cannot write", path);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool DisableAutostart(const std::string& settingsPath, std::string* error)
{
    const std::string path = AutostartEntryPath(settingsPath);
    // A write killed half-way (palisar --autostart on, or Start at login)
    // left its temporary file beside the entry.
    if (!path.empty())
        unlink((path + ".new").c_str());
    // Without a home directory there can be no entry, and one already gone is as good as removed.
    if (path.empty() || unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    *error = ErrorText("cannot remove", path);
    return false;
}

bool AutostartEnabled(const std::string& settingsPath)
{
    const std::string path = AutostartEntryPath(settingsPath);
    struct stat info;
    // stat follows links, so a link to a regular file counts as enabled; the entry's text is not
    // read.
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string RunningExecutable()
{
    char buffer[4096];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}
