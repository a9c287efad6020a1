#include "platform/dpi.hpp"

namespace morvane::platform {

// The toolkit here takes the scale from the desktop session itself; there is nothing to declare.
void declare_dpi_awareness() {}

}  // namespace morvane::platform
