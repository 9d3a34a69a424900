#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// The system account the installed service runs as. It owns nothing but what the service writes.
inline constexpr char kServiceUser[] = "rufwerk";

// The administrators' group: members may edit the settings and databases of the administrators'
// folder and start, stop and restart the service. The service's account is not a member.
inline constexpr char kAdminGroup[] = "rufwerk-admin";

// The administrators' folder (settings, "stadat.mdb", "Carrier1.mdb", "carr.tka"): written by root
// and kAdminGroup only; the service's account may only read it. Both installed programs take it as
// their program folder (RUFWERK_HOME).
inline constexpr char kAdminFolder[] = "/var/lib/rufwerk";

// The service's own folder (month files, queue, buffer, journals): the service's account owns it.
// Both installed programs find it through RUFWERK_SERVICE_HOME.
inline constexpr char kServiceFolder[] = "/var/lib/rufwerk-tk";

// The account as systemd-sysusers lines: the administrators' group; a system user without login
// and home in a group of its own name, and a member of "dialout", the group that owns the serial
// ports, but not of the administrators' group. Running them again changes nothing.
[[nodiscard]] QByteArray serviceAccountRules();

// The administrators' files: root and kAdminGroup write them, the service only reads them. The
// package creates the settings files and the carrier marker itself, so that nobody else creates
// them first.
inline constexpr const char* kAdminFiles[] = {"rufwerk.ini", "kalvora.ini", "stadat.mdb", "Carrier1.mdb",
                                              "carr.tka"};

// The names the folder rules give rights to; tests put accounts of their own machine in.
struct FolderAccounts {
    QByteArray serviceUser = kServiceUser;
    QByteArray adminGroup = kAdminGroup;
};

// The folder of untouched copies of "stadat.mdb" and "Carrier1.mdb" for a program folder
// <prefix>/lib/rufwerk: <prefix>/share/rufwerk; empty when it does not exist.
[[nodiscard]] QString shareFolderFor(const QString& programs);

// systemd-tmpfiles lines for an installation, by who may write what:
// - the programs' folder belongs to root and no one else may write it;
// - the administrators' folder kAdminFolder is root's and the administrators' group's (2770); an
//   access list lets the service's account read it and, by default, every file made in it, and
//   nothing more. The settings files and the carrier marker are created empty and the two
//   databases copied in from share where missing, each root's and the group's (0660), readable by
//   the service through the same list;
// - the service's own folder kServiceFolder belongs to the service's account, with the
//   administrators' group (2770: the console removes a deleted branch's month files, and the
//   group reads the records); what the service wrote there is the account's, 0640.
// Nothing is followed as a link: tmpfiles refuses links there. share may be empty (no copies). Both
// paths must be ones that isUnitSafePath accepts.
[[nodiscard]] QByteArray stateFolderRules(const QString& programs, const QString& share,
                                          const FolderAccounts& accounts = {});

// Whether a path can stand in a unit file and in these rules as it is: no control characters, no
// quote or backslash, no wildcard characters.
[[nodiscard]] bool isUnitSafePath(const QString& path);

} // namespace rufwerk
