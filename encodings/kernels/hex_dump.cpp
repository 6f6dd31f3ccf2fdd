// The hex dump layout: the padded text (hex digits by the hex kernel, then
// only as much filler as the last line takes), then one pass over the lines
// that copies each piece. Pieces are short (a group, a spacer), so a piece of
// up to 16 bytes is copied with one fixed 16-byte move wherever both buffers
// have 16 bytes left; the short texts are copied once into padded local
// arrays so that those moves never read past a host string.
#include "encodings/kernels/hex_dump.h"

#include <cstring>

#include "encodings/kernels/hex_codec.h"

namespace hex_dump {
namespace {

constexpr uint8_t kDefaultFiller[] = {'0'};

ByteSpan FillerOf(const Layout& layout) {
  return layout.filler.empty() ? ByteSpan(kDefaultFiller) : layout.filler;
}

constexpr size_t kWide = 16;

// A piece to copy: its bytes, and how far they may be read.
struct Piece {
  const uint8_t* data;
  size_t size;
  const uint8_t* readableEnd;
};

// A short text held with kWide readable bytes beyond it; a longer one stays
// where it is and is copied with memcpy.
class ShortText {
 public:
  explicit ShortText(ByteSpan text) {
    if (text.size() <= kWide) {
      if (!text.empty()) std::memcpy(copy_, text.data(), text.size());
      piece_ = {copy_, text.size(), copy_ + sizeof copy_};
    } else {
      piece_ = {text.data(), text.size(), text.data() + text.size()};
    }
  }
  ShortText(const ShortText&) = delete;
  ShortText& operator=(const ShortText&) = delete;
  const Piece& piece() const { return piece_; }

 private:
  uint8_t copy_[2 * kWide] = {};
  Piece piece_;
};

// Copies one piece to `o` and returns the position after it; `outEnd` is the
// end of the output buffer. Bytes a wide move writes beyond the piece are
// overwritten by the pieces that follow.
inline uint8_t* Put(uint8_t* o, const uint8_t* outEnd, const uint8_t* data, size_t size,
                    const uint8_t* readableEnd) {
  if (size <= kWide && size_t(outEnd - o) >= kWide && size_t(readableEnd - data) >= kWide) {
    std::memcpy(o, data, kWide);
  } else if (size > 0) {
    std::memcpy(o, data, size);
  }
  return o + size;
}

inline uint8_t* Put(uint8_t* o, const uint8_t* outEnd, const Piece& p) {
  return Put(o, outEnd, p.data, p.size, p.readableEnd);
}

bool HoldsZero(ByteSpan text) { return !text.empty() && std::memchr(text.data(), 0, text.size()) != nullptr; }

}  // namespace

bool ComputeBufferSizes(uint64_t n, const Layout& layout, BufferSizes* sizes) {
  if (layout.hexlen <= 0 || layout.linelen <= 0 || n > UINT32_MAX) return false;
  // Below 2^62: both factors are below 2^31.
  const uint64_t g = uint64_t(layout.hexlen) * uint64_t(layout.linelen);
  if (g > kMaxBufferBytes) return false;
  const uint64_t hexChars = 2 * n;
  const uint64_t padded = hexChars + FillerOf(layout).size() * g;  // below 2^33 + 2^62
  if (padded > kMaxBufferBytes) return false;
  const uint64_t lines = (hexChars + g - 1) / g;
  // Each term below 2^62 and their sum below 2^64, since each text is below 2^31 bytes.
  const uint64_t line = layout.linestart.size() + g + uint64_t(layout.linelen - 1) * layout.spacer.size() +
                        layout.lineend.size();
  // Bounding the line first keeps lines × line below 2^33 × 2^31.
  if (line > kMaxBufferBytes) return false;
  const uint64_t output = lines * line + 1;
  if (output > kMaxBufferBytes) return false;
  sizes->padded = padded;
  sizes->output = output;
  return true;
}

size_t WriteHexDump(ByteSpan input, const Layout& layout, const BufferSizes& sizes, uint8_t* padded,
                    uint8_t* out) {
  if (input.empty()) return 0;
  const ByteSpan filler = FillerOf(layout);
  const size_t hexlen = size_t(layout.hexlen);
  const size_t linelen = size_t(layout.linelen);
  const size_t g = hexlen * linelen;
  const size_t hexChars = 2 * input.size();
  const size_t lines = (hexChars + g - 1) / g;
  const size_t paddedChars = lines * g;  // below 2n + g, within the padded buffer

  hex_codec::EncodeHex(input, padded);
  for (size_t i = hexChars, f = 0; i < paddedChars; ++i) {
    padded[i] = filler[f];
    if (++f == filler.size()) f = 0;
  }
  const uint8_t* paddedEnd = padded + sizes.padded;
  const uint8_t* outEnd = out + sizes.output;

  const ShortText linestart(layout.linestart), lineend(layout.lineend), spacer(layout.spacer);
  uint8_t* o = out;
  const uint8_t* group = padded;
  for (size_t j = 0; j < lines; ++j) {
    o = Put(o, outEnd, linestart.piece());
    for (size_t k = 0; k + 1 < linelen; ++k, group += hexlen) {
      o = Put(o, outEnd, group, hexlen, paddedEnd);
      o = Put(o, outEnd, spacer.piece());
    }
    o = Put(o, outEnd, group, hexlen, paddedEnd);
    group += hexlen;
    o = Put(o, outEnd, lineend.piece());
  }
  const size_t written = size_t(o - out);
  if (!HoldsZero(layout.linestart) && !HoldsZero(layout.lineend) && !HoldsZero(layout.spacer) &&
      !HoldsZero(filler)) {
    return written;
  }
  const void* zero = std::memchr(out, 0, written);
  return zero ? size_t(static_cast<const uint8_t*>(zero) - out) : written;
}

}  // namespace hex_dump
