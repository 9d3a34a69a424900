#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Makes a folder that holds what an untrusted account left (the upgrade's aside folder) root's
// alone, against that account still running: it may hold handles on folders and files inside and
// keep changing what it still owns while this works. Plain POSIX calls relative to folder handles,
// so no path length limit applies and nothing inside is ever opened but folders.
namespace rufwerk::lockdown {

// What lockDown did and could not do.
struct Outcome {
    // Paths below the folder (relative, shown as shownName shows them) whose names were removed:
    // their files have names elsewhere and stay there untouched.
    std::vector<std::string> unlinked;
    // One line per entry that could not be made root's alone: its path and why.
    std::vector<std::string> faults;

    [[nodiscard]] bool rootsAlone() const { return faults.empty(); }
};

// The permission bits an entry keeps: its own, less set-user-ID, set-group-ID, sticky and the write
// bits of group and others.
[[nodiscard]] constexpr mode_t lockedMode(mode_t mode)
{
    return mode & 0777 & ~mode_t(022);
}

// What happens to a name of a non-folder inside the folder.
enum class Verdict {
    MakeRootsAlone, // all of the file's names are inside: it becomes root's
    RemoveName,     // it has a name outside: making it root's would change it there too
};

// links is the file's link count, namesInside how many of its names the folder holds.
[[nodiscard]] constexpr Verdict verdictFor(nlink_t links, std::size_t namesInside)
{
    return links > namesInside ? Verdict::RemoveName : Verdict::MakeRootsAlone;
}

// A name or path as one line of a message shows it: every byte outside printable ASCII is "?".
[[nodiscard]] std::string shownName(std::string_view name);

// Makes folder exactly root:root 0700 without access lists, and everything below it root's alone:
// owner and group root, no access lists, lockedMode. Each folder is made so before its entries are
// read, so from then on its names stay as they are: nothing can be added, removed or renamed in it
// by anyone but root, through a path or a handle held before. A non-folder whose link count shows
// a name outside loses its names inside instead and is not touched. Nothing on another file system
// or mount than folder's own is gone into, listed or changed (a file system mounted on a folder
// inside, a file bound onto a name): each such entry is a fault, left as it is. Each entry is
// handled on its own: a failure on one is a fault and the others are still handled. folder itself
// must not be a symbolic link.
[[nodiscard]] Outcome lockDown(const std::string& folder);

} // namespace rufwerk::lockdown
