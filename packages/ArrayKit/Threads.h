#pragma once

namespace arraykit {

// One setting for every kernel: OpenBLAS's threads for the dense products and the library's own pool
// for the rest. count <= 0 restores the default, the machine's hardware threads. Change it between
// operations; a call waits for running operations to finish.
void setThreadCount(int count);
int threadCount();

} // namespace arraykit
