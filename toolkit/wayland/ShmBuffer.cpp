/*
 * Each pixel buffer is made from an anonymous memory file, mapped here and handed to the
 * compositor through a pool used once, and is marked free again when the compositor releases it.
 * TShmBufferSet::Acquire returns a free buffer of the size asked for. It first drops free buffers
 * of other sizes, and makes a new buffer only when every remaining one is busy. The caller then
 * calls Attached as it attaches the buffer.
 */
#include "ShmBuffer.h"

#include "SysUtils.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// A file descriptor closed however the scope ends.
struct TFd {
    int Fd;
    ~TFd() {
        if (Fd >= 0) WaylandSystem->Close(Fd);
    }
};

} // namespace

TShmBuffer::TShmBuffer(wl_shm* Shm, int Width, int Height)
    : FWidth(Width), FHeight(Height), FSize(std::size_t(Width) * std::size_t(Height) * 4) {
    if (Width <= 0 || Height <= 0 || std::size_t(Width) * 4 > std::size_t(std::numeric_limits<std::int32_t>::max()) ||
        FSize > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw EOSError("cannot make a " + std::to_string(Width) + "x" + std::to_string(Height) +
                       " pixel buffer: wl_shm takes at most 2 GB");
    // The descriptor is closed on each throw below and after the pool is made; the mapping keeps
    // the memory.
    TFd fd{WaylandSystem->MemfdCreate("blueform-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
    if (fd.Fd < 0) throw EOSError(std::string("cannot make shared memory for a buffer: ") + std::strerror(errno));
    if (WaylandSystem->Ftruncate(fd.Fd, off_t(FSize)) != 0)
        throw EOSError("cannot size a " + std::to_string(FSize) + "-byte buffer: " + std::strerror(errno));
    void* p = WaylandSystem->Mmap(nullptr, FSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Fd, 0);
    if (p == MAP_FAILED) throw EOSError(std::string("cannot map a buffer: ") + std::strerror(errno));
    FPixels = static_cast<std::uint32_t*>(p);
    wl_shm_pool* pool = wl_shm_create_pool(Shm, fd.Fd, std::int32_t(FSize));
    FBuffer = wl_shm_pool_create_buffer(pool, 0, Width, Height, Width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    // The compositor's release clears FBusy through this pointer; the destructor destroys the
    // buffer before unmapping.
    wl_buffer_add_listener(FBuffer, &ReleaseListener, this);
}

TShmBuffer::~TShmBuffer() {
    if (FBuffer) wl_buffer_destroy(FBuffer);
    if (FPixels) WaylandSystem->Munmap(FPixels, FSize);
}

void TShmBuffer::Released(void* Data, wl_buffer*) { static_cast<TShmBuffer*>(Data)->FBusy = false; }

const wl_buffer_listener TShmBuffer::ReleaseListener{.release = Released};

TShmBuffer& TShmBufferSet::Acquire(int Width, int Height) {
    // A busy buffer of an old size stays until a later call finds it free. For example, with a
    // free 800x600 and a busy 800x600, a request for 1024x768 drops the free one, keeps the busy
    // one and makes a new buffer.
    std::erase_if(FBuffers, [&](const auto& b) { return !b->Busy() && (b->Width() != Width || b->Height() != Height); });
    for (auto& b : FBuffers)
        if (!b->Busy()) return *b;
    return *FBuffers.emplace_back(std::make_unique<TShmBuffer>(FShm, Width, Height));
}
