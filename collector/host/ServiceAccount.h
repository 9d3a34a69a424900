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

// The account as systemd-sysusers lines: a system user without login and home in a group of its
// own name, and a member of "dialout", the group that owns the serial ports. Running them again
// changes nothing.
[[nodiscard]] QByteArray serviceAccountRules();

// The state folder: settings, databases, month files, queue, buffer, journals. Both installed
// programs take it as their program folder (RUFWERK_HOME). It belongs to root and the service's
// group (not to the service, as systemd's StateDirectory= would make it: then the service could
// change the folder's rights, and systemd would hand it every file inside at each start).
inline constexpr char kStateFolder[] = "/var/lib/rufwerk";

// The files of the state folder that the console keeps and the service only reads. The package
// creates the settings files itself, so that the service cannot create them first.
inline constexpr const char* kConsoleKeptFiles[] = {"rufwerk.ini", "kalvora.ini", "stadat.mdb",
                                                    "Carrier1.mdb", "carr.tka"};

// The folder of untouched copies of "stadat.mdb" and "Carrier1.mdb" for a program folder
// <prefix>/lib/rufwerk: <prefix>/share/rufwerk; empty when it does not exist.
[[nodiscard]] QString shareFolderFor(const QString& programs);

// systemd-tmpfiles lines for an installation: the programs' folder belongs to root and no one else
// may write it (an older version gave it to the service's group); the state folder is root's and
// the group's, group-writable with the set-group-ID bit, nothing for others; "rufwerk.ini" and
// "kalvora.ini" are created empty and the two databases copied in from share where missing, these
// and "carr.tka" root's and the group's, 0660; what the service wrote is the account's, 0640.
// Nothing is followed as a link: tmpfiles refuses links there. share may be empty (no copies). Both
// paths must be ones that isUnitSafePath accepts.
[[nodiscard]] QByteArray stateFolderRules(const QString& programs, const QString& share);

// Whether a path can stand in a unit file and in these rules as it is: no control characters, no
// quote or backslash, no wildcard characters.
[[nodiscard]] bool isUnitSafePath(const QString& path);

} // namespace rufwerk
