#pragma once

namespace rufwerk::Module1 {

// The service's entry routine: builds the hidden values, loads the host, handles the command line,
// then hands the process to the event loop until a Stop request ends it. Returns the exit status.
int Main(int argc, char** argv);

} // namespace rufwerk::Module1
