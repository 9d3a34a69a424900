#pragma once

namespace rufwerk {

// Design measures of the main window in twips.
constexpr double kClientWidth = 13140;
constexpr double kClientHeight = 8655;
constexpr double kRecordGridWidth = 12855; // Grid1
constexpr double kBranchGridWidth = 7455;  // sevGrid1

} // namespace rufwerk
