// Each input is an image in a block of exactly its size: the reader must
// never look outside it, and what it finds must lie inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "wave/wave_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto block = std::make_unique<BYTE[]>(size);
    if (size > 0) std::memcpy(block.get(), data, size);
    tp::wave::WaveImage image;
    if (tp::wave::ParseWaveImage(block.get(), size, &image)) {
        const BYTE* begin = block.get();
        if (image.data < begin || image.data + image.dataSize > begin + size) std::abort();
        if (image.format.cbSize != 0) std::abort();
    }
    return 0;
}
