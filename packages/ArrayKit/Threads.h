#pragma once

namespace arraykit {

// One setting for every kernel: OpenBLAS's threads for the dense products and the library's own pool
// for the rest. count <= 0 restores the default, the machine's hardware threads. Change it between
// operations; a call waits for running operations to finish.
void setThreadCount(int count);
int threadCount();

// Returns once every thread that was held up inside an operation which has since returned is done with
// it. A token's products over a MappedFile's weights return without waiting for such a thread, which may
// still read them for a while: the mapping calls this before it goes; other weights are waited out.
void waitForLateThreads();

} // namespace arraykit
