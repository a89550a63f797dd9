#pragma once

#include "WaylandClient.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// One wl_shm buffer of XRGB pixels in memory shared with the compositor. Once
// attached and committed it is the compositor's until it releases it; only
// then may it be drawn into again.
class TShmBuffer {
public:
    TShmBuffer(wl_shm* Shm, int Width, int Height);
    ~TShmBuffer();
    TShmBuffer(const TShmBuffer&) = delete;
    TShmBuffer& operator=(const TShmBuffer&) = delete;

    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    std::span<std::uint32_t> Pixels() noexcept { return {FPixels, std::size_t(FWidth) * std::size_t(FHeight)}; }
    wl_buffer* Buffer() const noexcept { return FBuffer; }
    bool Busy() const noexcept { return FBusy; }
    // Marks the buffer the compositor's: call as it is attached.
    void Attached() noexcept { FBusy = true; }

private:
    static void Released(void* Data, wl_buffer* Buffer);
    static const wl_buffer_listener ReleaseListener;

    int FWidth, FHeight;
    std::size_t FSize;
    std::uint32_t* FPixels = nullptr;
    wl_buffer* FBuffer = nullptr;
    bool FBusy = false;
};

// The buffers of one surface: a free one of the size asked for, made when
// none is free; those of another size go as soon as they are free.
class TShmBufferSet {
public:
    explicit TShmBufferSet(wl_shm* Shm) : FShm(Shm) {}
    TShmBuffer& Acquire(int Width, int Height);

private:
    wl_shm* FShm;
    std::vector<std::unique_ptr<TShmBuffer>> FBuffers;
};

// An XRGB pixel from a colour of the toolkit, its unused byte set as if it
// were an opaque alpha, so that screenshots that keep it see the colour.
constexpr std::uint32_t XrgbOf(std::uint32_t Color) noexcept {
    return 0xFF000000u | (Color & 0xFFu) << 16 | (Color & 0xFF00u) | (Color >> 16 & 0xFFu);
}
