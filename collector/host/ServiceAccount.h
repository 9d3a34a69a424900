#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// The system account the installed service runs as. It owns nothing but what the service writes.
inline constexpr char kServiceUser[] = "rufwerk";

// The account as systemd-sysusers lines: a system user without login and home in a group of its
// own name, and a member of "dialout", the group that owns the serial ports. Running them again
// changes nothing.
[[nodiscard]] QByteArray serviceAccountRules();

// systemd-tmpfiles lines that let the account work in the program folder: the folder belongs to
// root and the account's group, group-writable with the set-group-ID bit (so files the console
// creates there stay readable for the service); the files the service writes (month files,
// "buffer.dat", "queue.dat" and their journals) are handed to the account, which matters when an earlier
// service ran as root; the files the console edits are given the group's write right. The programs and
// "mdb.bin" are left as installed. folder must be a path that isUnitSafePath accepts.
[[nodiscard]] QByteArray programFolderRules(const QString& folder);

// Whether a path can stand in a unit file and in these rules as it is: no control characters, no
// quote or backslash, no wildcard characters.
[[nodiscard]] bool isUnitSafePath(const QString& path);

} // namespace rufwerk
