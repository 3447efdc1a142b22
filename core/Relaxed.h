#pragma once

#include <atomic>

namespace bk
{

/** A value that one thread writes and others read without ordering guarantees.
    Used for cached parameter values that the audio thread refreshes every block
    and the editor reads: each field is consistent on its own, and the next
    refresh rewrites all of them. */
template <typename T>
class Relaxed
{
public:
    Relaxed() = default;
    Relaxed (T initial) noexcept : value (initial) {}
    Relaxed (const Relaxed& other) noexcept : value (other.get()) {}

    Relaxed& operator= (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); return *this; }
    Relaxed& operator= (const Relaxed& other) noexcept { return *this = other.get(); }

    T get() const noexcept { return value.load (std::memory_order_relaxed); }
    operator T() const noexcept { return get(); }

private:
    std::atomic<T> value {};
};

} // namespace bk
