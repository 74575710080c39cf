// Who else writes to a virtual destination's log: the virtual counterpart of another program's
// port connected to an instrument.
#pragma once

#include <string>
#include <vector>

namespace quillplay::midi {

// The other processes that have the file at `path` open for writing, as "NAME (process PID)", in
// the order of their process ids. Only the processes this user may look into are seen.
std::vector<std::string> OtherWritersOf(const std::string& path);

}  // namespace quillplay::midi
