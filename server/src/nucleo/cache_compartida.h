// A value that is recomputed at most once per validity period, however many threads ask for
// it: while one caller refreshes it, the others wait for that refresh and share its result.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace moltrex::servicio {

using RelojMonotono = std::function<std::chrono::steady_clock::time_point()>;

template <typename T>
class CacheCompartida {
public:
    CacheCompartida(std::chrono::steady_clock::duration vigencia, RelojMonotono reloj)
        : vigencia_(vigencia), reloj_(std::move(reloj)) {}

    T obtener(const std::function<T()>& calcular) {
        std::unique_lock lock(mutex_);
        while (true) {
            if (valor_ && reloj_() - momento_ < vigencia_) return *valor_;
            if (!calculando_) break;
            cambio_.wait(lock);
        }
        calculando_ = true;
        lock.unlock();

        // If `calcular` throws, the next waiter takes over the refresh.
        struct AlSalir {
            CacheCompartida& cache;
            ~AlSalir() {
                std::lock_guard guard(cache.mutex_);
                cache.calculando_ = false;
                cache.cambio_.notify_all();
            }
        };
        std::optional<T> nuevo;
        {
            AlSalir alSalir{*this};
            nuevo.emplace(calcular());
            std::lock_guard guard(mutex_);
            valor_ = *nuevo;
            momento_ = reloj_();
        }
        return std::move(*nuevo);
    }

private:
    const std::chrono::steady_clock::duration vigencia_;
    const RelojMonotono reloj_;
    std::mutex mutex_;
    std::condition_variable cambio_;
    std::optional<T> valor_;
    std::chrono::steady_clock::time_point momento_{};
    bool calculando_ = false;
};

}  // namespace moltrex::servicio
