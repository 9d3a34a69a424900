#pragma once

#include <QString>
#include <QStringList>

namespace rufwerk {

// Whether name is a month file the collector writes for the branch row at this position: two-digit
// month, four-digit year, "tk." and the row's extension (for example "122026tk.003"). Rows after
// the ninth have none.
[[nodiscard]] bool isBranchMonthFile(const QString& name, int position);

// Removes the month files of the branch row at this position from folder, the service's own
// folder. The service's account can write there, so nothing in it is followed: the folder itself is
// opened only when it is no symbolic link, and each entry is removed by its name within that open
// folder, as the entry it is (a link goes as a link, its target stays; a subfolder stays). Returns
// the names it could not remove, or the folder and the reason when it cannot be opened; a missing
// folder holds no month files (nothing comes back).
[[nodiscard]] QStringList removeBranchMonthFiles(const QString& folder, int position);

} // namespace rufwerk
