// Host strings as host programs and tests make and read them. The runtime owns
// every host string: struct and bytes in one allocation, the bytes followed by
// one zero byte, a reference count that the plug-in drives with
// "REALLockString" and "REALUnlockString". Every function here that takes a
// string stops the process (runtime_accounting.h) when it is not a live host
// string.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_abi.h"

namespace runtime {

// A new host string holding a copy of `bytes`, tagged `encoding`, with one
// reference that the caller owns (release with Release).
REALstring NewString(std::span<const uint8_t> bytes, uint32_t encoding);
REALstring NewString(std::string_view bytes, uint32_t encoding);
// A new host string with the UTF-8 `text` encoded into `encoding` (UTF-16 and
// UTF-32 in host byte order, no byte-order mark); null when the text cannot be
// encoded exactly (a character the target cannot hold), `utf8` is not UTF-8,
// or the code is unknown. EncodingNone gets the Mac Roman bytes of the text,
// so that Text reads it back.
// Example: NewStringFromText("\xC3\xA9", EncodingUTF16) holds E9 00 on a
// little-endian host.
REALstring NewStringFromText(std::string_view utf8, uint32_t encoding);
// A new host string whose bytes are not copied: it borrows `bytes`, which
// must stay readable, unchanged and followed by one zero byte (bytes[size])
// until the string's last reference is dropped; then `release(context)` is
// called once (`release` may be null), on the thread that frees the string
// and possibly under the runtime's lock, so it must not call the runtime.
// Tagged `encoding`, with one reference that the caller owns. Null, with
// `release` called at once, when the bytes are longer than a host string can
// be or memory runs out. For tools that hand over large inputs (a mapped
// file) without a second copy.
// Example: NewBorrowedString(mapped, EncodingUTF8, &Unmap, mapping).
REALstring NewBorrowedString(std::span<const uint8_t> bytes, uint32_t encoding, void (*release)(void* context),
                             void* context);
// Drops one reference, as REALUnlockString does. Null is ignored.
void Release(REALstring s);

std::vector<uint8_t> Bytes(REALstring s);  // empty for null
std::string ByteString(REALstring s);      // the same, as a std::string
// The bytes of a live string without a copy, valid while it is alive; empty
// for null.
std::string_view BytesView(REALstring s);
// Whether `s` is a host string that is alive (false for null); never stops.
bool IsLiveString(REALstring s);
// The references to a live string, taken on every thread (its
// referenceCount holds only those of the thread that made it).
int32_t ReferenceCount(REALstring s);
// The text of `s` read in its tag's encoding, as UTF-8 (EncodingNone is read
// as Mac Roman); nullopt for null or when the bytes are not valid in it.
std::optional<std::string> Text(REALstring s);

}  // namespace runtime
