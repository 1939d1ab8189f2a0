#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace moltrex {

// The push-to-talk key through the X server's raw key events (XInput 2.1 or later): every press
// and release of the keyboard, whichever window has the focus, without a grab and without
// polling. Changes of "all the keys are held" are told on the main thread.
class TeclaParaHablarXi2 {
public:
    using Cambio = std::function<void(bool abajo)>;

    // Nothing when the server has no XInput 2.1.
    static std::unique_ptr<TeclaParaHablarXi2> crear(Cambio cambio);
    virtual ~TeclaParaHablarXi2() = default;

    // Follows these watcher codes (an empty list stops; a hold then counts as let go).
    virtual void seguir(const std::vector<std::int32_t>& teclas) = 0;
};

}  // namespace moltrex
