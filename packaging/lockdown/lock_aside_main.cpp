// rufwerk-lock-aside FOLDER: run by the package's upgrade on the folder it set the old layout's
// leftovers aside in. Prints, one a line, the names it removed because their files have names
// elsewhere; names on stderr each entry it could not make root's alone. Exit status 0 when
// everything inside is root's alone, 1 when not, 2 on a wrong call.
#include "AsideLockDown.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: rufwerk-lock-aside FOLDER\n");
        return 2;
    }
    const rufwerk::lockdown::Outcome outcome = rufwerk::lockdown::lockDown(argv[1]);
    for (const std::string& name : outcome.unlinked)
        std::printf("%s\n", name.c_str());
    const std::string folder = rufwerk::lockdown::shownName(argv[1]);
    for (const std::string& fault : outcome.faults)
        std::fprintf(stderr, "rufwerk: %s/%s\n", folder.c_str(), fault.c_str());
    return std::fflush(stdout) == 0 && outcome.rootsAlone() ? 0 : 1;
}
