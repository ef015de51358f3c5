// The machine's CPU count, the default number of workers.
#pragma once

namespace tq::workers {

// The machine's CPU count (os.cpu_count(); 1 when it cannot be determined).
int cpu_count();

}  // namespace tq::workers
