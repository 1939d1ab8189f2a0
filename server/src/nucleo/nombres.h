// Display names that are what they look like: in one normal form (NFC), without characters
// that change how the rest reads while showing nothing themselves (controls, format characters
// such as bidi overrides and zero-width ones, line and paragraph separators), and one per room.
#pragma once

#include <string>
#include <string_view>

namespace moltrex::servicio {

// C0 and C1 controls, format characters (Unicode category Cf), line and paragraph separators,
// surrogates, private-use and unassigned code points.
bool esCaracterVedado(char32_t punto);

// The text in NFC.
std::u32string enNfc(std::u32string_view texto);

// What tells two names apart for a person reading them: NFKC with case folding, so that "Ana",
// "ANA" and "Ａｎａ" are one name. `utf8` must be well-formed.
std::u32string claveDeNombre(std::string_view utf8);

}  // namespace moltrex::servicio
