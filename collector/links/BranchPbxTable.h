#pragma once

#include <QByteArray>
#include <QString>
#include <array>

namespace rufwerk {

class EventLog;

// Address and port texts of the branch links, indexed by link number 2 to 10 (entries 0, 1 and
// those no row fills stay empty).
struct BranchLinkTexts {
    std::array<QByteArray, 11> LinkHost;
    std::array<QByteArray, 11> LinkPort;
};

inline constexpr int kFirstBranchLink = 2;
inline constexpr int kLastBranchLink = 10;

// Reads rows 1 to 9 of table Niederlassung of the file, in table order, into links 2 to 10: host
// from benname, port from pw, blanks around them removed, otherwise stored as read. Later rows are
// not read. When the file cannot be opened or read, every entry stays empty and the reason (without
// the password) comes back in *error.
[[nodiscard]] bool LoadBranchPbxTable(const QString& stadatFile, const QByteArray& password,
                                      BranchLinkTexts* out, QString* error = nullptr);

// The same for the service's start-up: a failure is written to the event log once and the service
// goes on without branch links.
[[nodiscard]] BranchLinkTexts LoadBranchPbxTable(const QString& stadatFile, const QByteArray& password,
                                                 EventLog& log);

} // namespace rufwerk
