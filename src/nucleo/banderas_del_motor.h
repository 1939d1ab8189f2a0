#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moltrex {

// WebRTC's hiding of the host's own addresses behind .local names, which it announces with
// multicast DNS (and joins that group with IGMP) on the machine's link: the host's calls reach
// the group's server and nothing else, so its web engine runs with this feature off.
inline constexpr std::string_view kOcultarDireccionesConMdns = "WebRtcHideLocalIpsWithMdns";

// Chromium's flags as the web engine reads them: from QTWEBENGINE_CHROMIUM_FLAGS when it is set
// (words split at spaces, "..." keeping spaces), and the application's arguments then go unread;
// otherwise from the application's arguments after --webEngineArgs. Of several
// --disable-features, Chromium keeps the last.
struct BanderasDelMotor {
    std::optional<std::string> entorno;   // QTWEBENGINE_CHROMIUM_FLAGS, when set
    std::vector<std::string> argumentos;  // the application's, its name first
};

// The same flags with `funcion` in the --disable-features the engine will use: added to the
// user's list if there is one, or as a switch of its own, in the variable when it is set or when
// the arguments have no --webEngineArgs (the engine reads none of them then), in the arguments
// otherwise. Nothing of the user's is dropped.
BanderasDelMotor conFuncionApagada(BanderasDelMotor banderas, std::string_view funcion);

}  // namespace moltrex
