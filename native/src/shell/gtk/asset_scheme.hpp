#pragma once
// The page's own origin in the view: the page assets compiled into the executable as a GResource
// bundle, served under morvane://app/ (shell/page/page_origin.hpp).
#include <webkit2/webkit2.h>

namespace morvane::shell {

// Registers the scheme on the context, as a secure origin that may make cross-origin requests.
void register_page_scheme(WebKitWebContext* context);

}  // namespace morvane::shell
