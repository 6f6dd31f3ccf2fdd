// The hex dump layout in one pass over the lines. The padded text (the hex
// digits of the input, then the filler over and over) is never stored: each
// group's characters are made where they go, digits from the input's bytes
// and filler from its start on. Lines that lie wholly within the hex text and
// whose groups start at a byte take a faster road: two digits per byte from a
// table, the spacer by one fixed 16-byte move. Short texts (linestart,
// lineend, spacer) are copied once into padded local arrays so that those
// moves never read past a host string.
#include "encodings/kernels/hex_dump.h"

#include <cstring>

#include "encodings/kernels/hex_codec.h"
#include "encodings/kernels/hex_digits.h"

namespace hex {
namespace {

constexpr uint8_t kDefaultFiller[] = {'0'};

strings::ByteSpan FillerOf(const Layout& layout) {
  return layout.filler.empty() ? strings::ByteSpan(kDefaultFiller) : layout.filler;
}

bool HoldsZero(strings::ByteSpan text) { return !text.empty() && std::memchr(text.data(), 0, text.size()) != nullptr; }

constexpr size_t kWide = 16;

// A text written many times: up to kWide bytes are held with kWide readable
// bytes beyond them, so that one fixed move writes them; a longer one stays
// where it is and is copied with memcpy.
class RepeatedText {
 public:
  explicit RepeatedText(strings::ByteSpan text) : size_(text.size()) {
    if (size_ <= kWide) {
      if (size_ > 0) std::memcpy(copy_, text.data(), size_);
      data_ = copy_;
    } else {
      data_ = text.data();
    }
  }
  RepeatedText(const RepeatedText&) = delete;
  RepeatedText& operator=(const RepeatedText&) = delete;

  size_t size() const { return size_; }
  // The held copy of a short text, zero beyond it.
  const uint8_t* held() const { return copy_; }

  // Writes the text at `o` and returns the position after it. A fixed move
  // of 8 or 16 bytes writes up to 15 bytes beyond the text, which the pieces
  // that follow overwrite; it is used only while that many remain before `end`.
  uint8_t* Put(uint8_t* o, const uint8_t* end) const {
    if (size_ <= 8 && size_t(end - o) >= 8) {
      std::memcpy(o, copy_, 8);
    } else if (size_ <= kWide && size_t(end - o) >= kWide) {
      std::memcpy(o, copy_, kWide);
    } else if (size_ > 0) {
      std::memcpy(o, data_, size_);
    }
    return o + size_;
  }

 private:
  size_t size_;
  const uint8_t* data_;
  uint8_t copy_[kWide] = {};
};

// The padded text P without storing it: P[c] is digit c of the input's hex
// text for c below 2n, and filler byte (c - 2n) mod |filler| beyond.
class PaddedText {
 public:
  PaddedText(strings::ByteSpan input, strings::ByteSpan filler, instruction_sets::Isa isa)
      : input_(input), filler_(filler), hexChars_(2 * uint64_t(input.size())), isa_(isa) {}

  uint64_t hexChars() const { return hexChars_; }

  // Writes P[c, c + length) at `o`.
  void Write(uint8_t* o, uint64_t c, size_t length) const {
    if (c < hexChars_) {
      size_t digits = size_t(hexChars_ - c < length ? hexChars_ - c : length);
      length -= digits;
      if (c & 1) {  // the group starts at a byte's low digit
        *o++ = uint8_t(hex::kUpper[input_[size_t(c / 2)] & 15]);
        ++c;
        --digits;
      }
      const size_t bytes = digits / 2;
      const uint8_t* from = input_.data() + size_t(c / 2);
      if (bytes >= kWide) {
        hex::EncodeHex({from, bytes}, o, isa_);
      } else {
        for (size_t i = 0; i < bytes; ++i) std::memcpy(o + 2 * i, hex::kPairs[from[i]].data(), 2);
      }
      o += 2 * bytes;
      c += 2 * bytes;
      if (digits & 1) {  // and ends at a byte's high digit
        *o++ = uint8_t(hex::kUpper[input_[size_t(c / 2)] >> 4]);
        ++c;
      }
    }
    if (length > 0) WriteFiller(o, size_t((c - hexChars_) % filler_.size()), length);
  }

 private:
  // `length` filler bytes from filler byte `phase` on: the rest of one copy,
  // then whole copies, doubling what is written, so a long run costs a few
  // memcpy calls.
  void WriteFiller(uint8_t* o, size_t phase, size_t length) const {
    const size_t first = filler_.size() - phase < length ? filler_.size() - phase : length;
    std::memcpy(o, filler_.data() + phase, first);
    o += first;
    length -= first;
    if (length == 0) return;
    size_t have = filler_.size() < length ? filler_.size() : length;
    std::memcpy(o, filler_.data(), have);
    while (have < length) {
      const size_t more = have < length - have ? have : length - have;
      std::memcpy(o + have, o, more);  // `have` is a whole number of copies
      have += more;
    }
  }

  strings::ByteSpan input_;
  strings::ByteSpan filler_;
  uint64_t hexChars_;
  instruction_sets::Isa isa_;
};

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
  const uint64_t line =
      layout.linestart.size() + g + uint64_t(layout.linelen - 1) * layout.spacer.size() + layout.lineend.size();
  // Bounding the line first keeps lines × line below 2^33 × 2^31.
  if (line > kMaxBufferBytes) return false;
  const uint64_t output = lines * line + 1;
  if (output > kMaxBufferBytes) return false;
  sizes->padded = padded;
  sizes->output = output;
  return true;
}

size_t WriteHexDump(strings::ByteSpan input, const Layout& layout, const BufferSizes& sizes, uint8_t* out,
                    instruction_sets::Isa isa) {
  if (input.empty()) return 0;
  const PaddedText text(input, FillerOf(layout), isa);
  size_t hexlen = size_t(layout.hexlen);
  size_t linelen = size_t(layout.linelen);
  const size_t g = hexlen * linelen;
  // Without a spacer a line is one run of g characters.
  if (layout.spacer.empty()) hexlen = g, linelen = 1;
  const uint64_t lines = (text.hexChars() + g - 1) / g;
  const uint64_t wholeLines = text.hexChars() / g;  // no filler on them

  // A zero byte in the texts of every line cuts the result in the first line.
  const bool cutInFirstLine =
      HoldsZero(layout.linestart) || HoldsZero(layout.lineend) || (linelen > 1 && HoldsZero(layout.spacer));
  const uint64_t linesToWrite = cutInFirstLine ? 1 : lines;

  const RepeatedText linestart(layout.linestart), lineend(layout.lineend), spacer(layout.spacer);
  const uint8_t* end = out + sizes.output;
  uint8_t* o = out;
  uint8_t* lastLine = out;
  const bool groupsStartAtBytes = hexlen % 2 == 0 && hexlen <= 2 * kWide;
  const bool oneByteGroups = hexlen == 2 && spacer.size() <= 2;
  for (uint64_t j = 0; j < linesToWrite; ++j) {
    lastLine = o;
    o = linestart.Put(o, end);
    if (j < wholeLines && oneByteGroups) {
      // The common dump: each group two digits and a spacer of up to two
      // bytes, stored with one 4-byte move that stays within the line, since
      // the next group's digits follow.
      const uint8_t* from = input.data() + size_t(j * g / 2);
      for (size_t k = 0; k + 1 < linelen; ++k) {
        uint8_t word[4];
        std::memcpy(word, hex::kPairs[from[k]].data(), 2);
        std::memcpy(word + 2, spacer.held(), 2);
        std::memcpy(o, word, 4);
        o += 2 + spacer.size();
      }
      std::memcpy(o, hex::kPairs[from[linelen - 1]].data(), 2);
      o += 2;
    } else if (j < wholeLines && groupsStartAtBytes) {
      const uint8_t* from = input.data() + size_t(j * g / 2);
      const size_t bytesPerGroup = hexlen / 2;
      for (size_t k = 0;; ++k) {
        for (size_t i = 0; i < bytesPerGroup; ++i) std::memcpy(o + 2 * i, hex::kPairs[from[i]].data(), 2);
        o += hexlen;
        from += bytesPerGroup;
        if (k + 1 == linelen) break;
        o = spacer.Put(o, end);
      }
    } else {
      for (size_t k = 0;; ++k) {
        text.Write(o, j * g + k * hexlen, hexlen);
        o += hexlen;
        if (k + 1 == linelen) break;
        o = spacer.Put(o, end);
      }
    }
    o = lineend.Put(o, end);
  }
  const size_t written = size_t(o - out);
  // Otherwise only the filler can hold a zero, and only the last line has filler.
  const uint8_t* searchFrom = cutInFirstLine ? out : HoldsZero(FillerOf(layout)) ? lastLine : o;
  const void* zero = std::memchr(searchFrom, 0, size_t(o - searchFrom));
  return zero ? size_t(static_cast<const uint8_t*>(zero) - out) : written;
}

}  // namespace hex
