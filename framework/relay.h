// The page's side of the bridge: the relay script that carries the page's
// messages to the native side and the answers and events back, in a script
// world of its own, and the scheme of the page's own content.
#pragma once

#include <string_view>

namespace framework {

// Our own URI scheme; the page is served as "qvjvx://localhost/...".
inline constexpr std::string_view kScheme = "qvjvx";
// The script world of the relay and the name of its message handler. Page
// scripts cannot run in that world, and the relay is injected into the top
// frame only, so messages come from the main frame alone.
inline constexpr std::string_view kBridgeWorld = "qv-bridge";
inline constexpr std::string_view kMessageHandler = "qv";

// The relay that runs in kBridgeWorld: passes the page's "qv:invoke" events
// to the message handler and the answers back as "qv:reply" events, hands
// event deliveries over as "qv:event", and opens links with target "_blank"
// through "plugin:shell|open".
std::string_view relay_script();

// Whether `uri` is on our scheme (the page's own content).
bool is_own_uri(std::string_view uri);

}  // namespace framework
