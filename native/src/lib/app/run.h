#pragma once

namespace quorvel {

// Builds the application context on an 8 MiB start-up thread, then runs the
// window's event loop on the calling thread until the window is gone.
// Returns the process exit status.
int run();

} // namespace quorvel
