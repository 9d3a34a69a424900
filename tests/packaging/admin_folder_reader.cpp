// Reads the administrators' files of the program folder as the service does at its start, with the
// collector's own code: the settings file and the branch table. Prints "PBX_IP=<address>" and one
// "branch=<host>:<port>" line per branch link, or "error: <why>" and ends with 1. The folder attack
// test runs it as the service's account on the folder the console has saved into.
#include "HiddenValues.h"
#include "ProgramFolder.h"
#include "core/Settings.h"
#include "links/BranchPbxTable.h"

#include <cstdio>

using namespace rufwerk;

int main()
{
    const HiddenValues hidden = HiddenValues::build();
    const ServiceSettings settings =
        LoadSettings(programFile(QStringLiteral("rufwerk.ini")), hidden.CipherKey, {});
    std::printf("PBX_IP=%s\n", settings.PbxIp.constData());
    BranchLinkTexts links;
    QString error;
    if (!LoadBranchPbxTable(programFile(QStringLiteral("stadat.mdb")), hidden.StadatDbPassword, &links,
                            &error)) {
        std::printf("error: %s\n", qPrintable(error));
        return 1;
    }
    for (int link = kFirstBranchLink; link <= kLastBranchLink; ++link) {
        if (!links.LinkHost[link].isEmpty())
            std::printf("branch=%s:%s\n", links.LinkHost[link].constData(), links.LinkPort[link].constData());
    }
    return 0;
}
