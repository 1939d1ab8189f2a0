#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moltrex {

// A shortcut string written the way the desktops write keys: xkbcommon's key names ("m", "F8",
// "space", "KP_1") behind their modifiers.

// The key's xkbcommon name for a physical-key code, or nothing when it has none.
std::optional<std::string> nombreXkbDeTecla(std::string_view codigo);

// The global-shortcuts portal's trigger ("CTRL+SHIFT+m") for a shortcut of modifiers and one key;
// nothing for a string that is not one, or a key without a name there.
std::optional<std::string> disparadorDelPortal(std::string_view atajo);

// The same shortcut as sway's and i3's bindings write it ("Control+Shift+m").
std::optional<std::string> combinacionDeSway(std::string_view atajo);

// The lines for sway's configuration that bind the commands of a running app: mute on its
// shortcut, talk while the push-to-talk key is held. An empty shortcut adds no lines; one sway
// cannot write adds none either.
std::vector<std::string> lineasParaSway(std::string_view silenciar, std::string_view hablar);

}  // namespace moltrex
