#include "AsideLockDown.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace rufwerk::lockdown {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
// A handle on an entry itself that does not open it: a FIFO does not block, a device does not act,
// and a symbolic link is the link.
constexpr int kEntryFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr const char* kElsewhere = "on another file system or mount, left as it is";

// A file by its identity, whatever its names.
using FileKey = std::pair<dev_t, ino_t>;

FileKey keyOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino};
}

// Where an entry lies: its file system and the mount it is reached by. A file or folder bound onto
// a name from the same file system has the device of the folder around it but a mount of its own.
struct Place {
    dev_t device = 0;
    std::uint64_t mount = 0; // 0 where the kernel does not tell
    bool operator==(const Place&) const = default;
};

// The place of the entry name in the open folder dir, or with AT_EMPTY_PATH of dir itself; never
// through a symbolic link.
std::optional<Place> placeOf(int dir, const char* name, int flags = 0)
{
    struct statx sx {};
    if (::statx(dir, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    return Place{makedev(sx.stx_dev_major, sx.stx_dev_minor),
                 (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : 0};
}

// A handle that closes itself.
class Fd final {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::string because(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// The names in the open folder, "." and ".." left out; an error text when it cannot be read.
std::optional<std::string> readNames(int folder, std::vector<std::string>* names)
{
    const int copy = ::openat(folder, ".", kFolderFlags);
    if (copy < 0)
        return because("cannot list", errno);
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        const int error = errno;
        ::close(copy);
        return because("cannot list", error);
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names->emplace_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    return error == 0 ? std::nullopt : std::optional(because("cannot list", error));
}

// Whether an access list is set on the open folder or the named entry; errors count as one (an
// entry that cannot be checked is not known to be root's alone).
bool hasAcl(int folder)
{
    for (const char* attr : {kAccessAcl, kDefaultAcl})
        if (::fgetxattr(folder, attr, nullptr, 0) >= 0 || (errno != ENODATA && errno != ENOTSUP))
            return true;
    return false;
}

// The file open as handle, for the calls that take only a path: the kernel goes from this name
// straight to the handle's file, whatever names it has now.
std::string pathOf(int handle)
{
    return "/proc/self/fd/" + std::to_string(handle);
}

// Why the open entry (dir with AT_EMPTY_PATH) or the entry name in the open folder dir is not to be
// touched: it lies on another file system or mount than home, or where it lies cannot be told.
std::optional<std::string> notAt(const Place& home, int dir, const char* name, int flags = 0)
{
    const auto place = placeOf(dir, name, flags);
    if (!place)
        return because("stat", errno);
    if (*place != home)
        return std::string(kElsewhere);
    return std::nullopt;
}

// What about the entry's state is not root's alone; nothing when all is. exactMode, when set, is
// the one mode allowed.
std::optional<std::string> notRootsAlone(const struct stat& st, bool acl,
                                         std::optional<mode_t> exactMode = std::nullopt)
{
    if (st.st_uid != 0 || st.st_gid != 0)
        return "still owned by " + std::to_string(st.st_uid) + ':' + std::to_string(st.st_gid);
    const mode_t mode = st.st_mode & 07777;
    if (exactMode ? mode != *exactMode : (!S_ISLNK(st.st_mode) && (mode & 07022) != 0))
        return "mode still " + std::to_string(mode >> 9 & 7) + std::to_string(mode >> 6 & 7) +
               std::to_string(mode >> 3 & 7) + std::to_string(mode & 7);
    if (acl)
        return std::string("still has an access list");
    return std::nullopt;
}

// Makes the open folder root's alone: owner first, so the old owner can no longer change its mode or
// access list, then the access lists, then the mode (exactMode, or lockedMode of its own).
std::optional<std::string> lockFolder(int folder, std::optional<mode_t> exactMode)
{
    if (::fchown(folder, 0, 0) != 0)
        return because("chown", errno);
    for (const char* attr : {kAccessAcl, kDefaultAcl})
        if (::fremovexattr(folder, attr) != 0 && errno != ENODATA && errno != ENOTSUP)
            return because("removing its access list", errno);
    struct stat st {};
    if (::fstat(folder, &st) != 0)
        return because("stat", errno);
    if (::fchmod(folder, exactMode.value_or(lockedMode(st.st_mode))) != 0)
        return because("chmod", errno);
    if (::fstat(folder, &st) != 0)
        return because("stat", errno);
    return notRootsAlone(st, hasAcl(folder), exactMode);
}

// One folder on the way down: its identity (to check the way back up) and its names.
struct Level {
    FileKey key;
    std::vector<std::string> names;
    std::size_t next = 0;
};

// Goes through everything below the folder open as top, depth first. Only the handle of the
// current folder is open: the way back up is "..", checked against the folder it came from, so
// any depth takes one handle. Each folder below top is passed to enter(handle, path) right after
// it is opened, before its names are read; every other entry to other(parent handle, name, stat,
// path). An entry that lies elsewhere than home (a file system mounted or a file bound onto its
// name) is a fault and is passed to neither: nothing there is opened, listed or changed. A folder
// is checked again on its handle, so one mounted after the first look is left too. Returns false
// when the walk had to stop (a fault is recorded).
template <typename Enter, typename Other>
bool walk(int top, const Place& home, Outcome* outcome, Enter enter, Other other)
{
    std::vector<std::string> path; // the names from top down to the current folder
    const auto shownPath = [&path](const std::string& name) {
        std::string joined;
        for (const std::string& step : path)
            joined += step + '/';
        return shownName(joined + name);
    };
    Fd current(::openat(top, ".", kFolderFlags));
    struct stat st {};
    if (current.get() < 0 || ::fstat(current.get(), &st) != 0) {
        outcome->faults.push_back(shownPath(".") + ": " + because("cannot open", errno));
        return false;
    }
    std::vector<Level> levels;
    levels.push_back({keyOf(st), {}});
    if (const auto error = readNames(current.get(), &levels.back().names)) {
        outcome->faults.push_back(shownPath(".") + ": " + *error);
        return false;
    }
    while (true) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            levels.pop_back();
            if (levels.empty())
                return true;
            path.pop_back();
            const int up = ::openat(current.get(), "..", kFolderFlags);
            current.reset(up);
            if (up < 0 || ::fstat(up, &st) != 0 || keyOf(st) != levels.back().key) {
                outcome->faults.push_back(shownPath(".") + ": the way back up leads elsewhere");
                return false;
            }
            continue;
        }
        const std::string& name = level.names[level.next++];
        if (::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            outcome->faults.push_back(shownPath(name) + ": " + because("stat", errno));
            continue;
        }
        if (const auto why = notAt(home, current.get(), name.c_str())) {
            outcome->faults.push_back(shownPath(name) + ": " + *why);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            other(current.get(), name, st, shownPath(name));
            continue;
        }
        Fd child(::openat(current.get(), name.c_str(), kFolderFlags));
        if (child.get() < 0) {
            outcome->faults.push_back(shownPath(name) + ": " + because("cannot open", errno));
            continue;
        }
        if (const auto why = notAt(home, child.get(), "", AT_EMPTY_PATH)) {
            outcome->faults.push_back(shownPath(name) + ": " + *why);
            continue;
        }
        struct stat opened {};
        if (::fstat(child.get(), &opened) != 0 || keyOf(opened) != keyOf(st)) {
            outcome->faults.push_back(shownPath(name) + ": " + because("cannot open", ESTALE));
            continue;
        }
        current.reset(child.release());
        enter(current.get(), shownPath(name));
        path.push_back(name);
        levels.push_back({keyOf(st), {}});
        if (const auto error = readNames(current.get(), &levels.back().names))
            outcome->faults.push_back(shownPath(".") + ": " + *error);
    }
}

// Gives one non-folder entry of a locked folder to root alone, or removes its name when the file
// has a name outside the folder.
class OtherEntries final {
public:
    OtherEntries(const Place& home, Outcome* outcome) : m_home(home), m_outcome(outcome) {}

    void count(const struct stat& st) { ++m_namesInside[keyOf(st)]; }

    void handle(int parent, const std::string& name, const struct stat& found, const std::string& shown)
    {
        std::size_t& inside = m_namesInside[keyOf(found)];
        if (verdictFor(found.st_nlink, inside) == Verdict::RemoveName) {
            removeName(parent, name, shown, &inside);
            return;
        }
        // Changed only through a handle on the entry itself, checked to lie at home: a file its owner
        // bound onto the name since the walk looked is left as it is. The handle does not open the
        // file (a FIFO would block, a device would act).
        const Fd entry(::openat(parent, name.c_str(), kEntryFlags));
        if (entry.get() < 0)
            return fault(shown, because("cannot open", errno));
        if (const auto why = notAt(m_home, entry.get(), "", AT_EMPTY_PATH))
            return fault(shown, *why);
        struct stat st {};
        if (::fstat(entry.get(), &st) != 0)
            return fault(shown, because("stat", errno));
        if (keyOf(st) != keyOf(found))
            return fault(shown, because("cannot open", ESTALE));
        if (::fchownat(entry.get(), "", 0, 0, AT_EMPTY_PATH) != 0)
            return fault(shown, because("chown", errno));
        bool acl = false;
        if (!S_ISLNK(st.st_mode)) {
            // The handle's name in /proc leads to exactly its file, for the calls that take a path.
            const std::string through = pathOf(entry.get());
            if (::removexattr(through.c_str(), kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
                return fault(shown, because("removing its access list", errno));
            if (::fstat(entry.get(), &st) != 0)
                return fault(shown, because("stat", errno));
            if (::chmod(through.c_str(), lockedMode(st.st_mode)) != 0)
                return fault(shown, because("chmod", errno));
            acl = ::getxattr(through.c_str(), kAccessAcl, nullptr, 0) >= 0 ||
                  (errno != ENODATA && errno != ENOTSUP);
        }
        if (::fstat(entry.get(), &st) != 0)
            return fault(shown, because("stat", errno));
        // A name made outside while it was still the old account's: it goes as if found before.
        if (verdictFor(st.st_nlink, inside) == Verdict::RemoveName) {
            removeName(parent, name, shown, &inside);
            return;
        }
        if (const auto why = notRootsAlone(st, acl))
            fault(shown, *why);
    }

private:
    void removeName(int parent, const std::string& name, const std::string& shown, std::size_t* inside)
    {
        if (::unlinkat(parent, name.c_str(), 0) != 0)
            return fault(shown, because("cannot remove the name of a file with names elsewhere", errno));
        --*inside;
        m_outcome->unlinked.push_back(shown);
    }

    void fault(const std::string& shown, const std::string& why)
    {
        m_outcome->faults.push_back(shown + ": " + why);
    }

    Place m_home;
    Outcome* m_outcome;
    std::map<FileKey, std::size_t> m_namesInside;
};

// Each line once, in the order first given: both walks meet an entry they cannot go into.
void dropRepeats(std::vector<std::string>* lines)
{
    std::set<std::string> seen;
    std::vector<std::string> kept;
    for (std::string& line : *lines)
        if (seen.insert(line).second)
            kept.push_back(std::move(line));
    *lines = std::move(kept);
}

} // namespace

std::string shownName(std::string_view name)
{
    std::string shown(name);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    return shown;
}

Outcome lockDown(const std::string& folder)
{
    Outcome outcome;
    const Fd top(::open(folder.c_str(), kFolderFlags));
    if (top.get() < 0) {
        outcome.faults.push_back(because("cannot open the folder", errno));
        return outcome;
    }
    const auto home = placeOf(top.get(), "", AT_EMPTY_PATH);
    if (!home) {
        outcome.faults.push_back(".: " + because("stat", errno));
        return outcome;
    }
    if (const auto error = lockFolder(top.get(), 0700)) {
        outcome.faults.push_back(".: " + *error);
        return outcome;
    }
    // First every folder, each before its names are read, counting the names of each other file;
    // then, the names all fixed, each other file by how many of its names are inside.
    OtherEntries others(*home, &outcome);
    const bool walked = walk(
        top.get(), *home, &outcome,
        [&outcome](int handle, const std::string& shown) {
            if (const auto error = lockFolder(handle, std::nullopt))
                outcome.faults.push_back(shown + ": " + *error);
        },
        [&others](int, const std::string&, const struct stat& st, const std::string&) { others.count(st); });
    if (walked)
        walk(
            top.get(), *home, &outcome, [](int, const std::string&) {},
            [&others](int parent, const std::string& name, const struct stat& st, const std::string& shown) {
                others.handle(parent, name, st, shown);
            });
    dropRepeats(&outcome.faults);
    return outcome;
}

} // namespace rufwerk::lockdown
