// Claimed strings: runtime strings whose reported length is overwritten after
// they are made, and the resolver that answers for them where the runtime
// would read them in full.
#include "tests/support/claimed_strings.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/entry_points.h"
#include "runtime/runtime.h"

namespace test {
namespace {

using host_abi::EntryPoint;

// The claimed strings alive, and the claimed length behind each byte pointer
// that the plug-in may hand back (a claimed string's bytes, a claimed copy).
std::unordered_set<REALstring> gStrings;
std::unordered_map<const void*, int32_t> gData;
// Claimed copies alive (their data pointers are in gData too).
std::unordered_set<void*> gCopies;

// The runtime's own entry point E, looked up once.
template <EntryPoint E>
host_abi::EntryPointFn<E> RuntimeEntry() {
  static const host_abi::EntryPointFn<E> entry = host_abi::Lookup<E>(&runtime::Resolve);
  return entry;
}

int64_t UnitBytes(uint32_t encoding) {
  if (encoding == EncodingUTF16) return 2;
  if (encoding == EncodingUTF32) return 4;
  return 1;
}

// The length of a claimed text of `length` bytes in `from` when converted to
// `to`, every character one code unit; -1 past 2^31 - 1 bytes or for a code
// the runtime does not know.
int64_t ConvertedLength(int32_t length, uint32_t from, uint32_t to) {
  if (!runtime::IsKnownEncoding(to) || !runtime::IsKnownEncoding(from)) return -1;
  if (to == EncodingNone || to == from) return length;
  const int64_t converted = length / UnitBytes(from) * UnitBytes(to);
  return converted > INT32_MAX ? -1 : converted;
}

REALstring MakeClaimed(int32_t length, uint32_t encoding) {
  REALstring s = runtime::NewString(std::string(kClaimedStoredBytes, '\0'), encoding);
  if (!s) return nullptr;
  s->byteLength = length;
  gStrings.insert(s);
  gData[s->bytes] = length;
  return s;
}

// Forgets `s` when this reference is its last; the runtime then frees it.
void ForgetIfLast(REALstring s) {
  if (!s || s->referenceCount != 1 || !gStrings.erase(s)) return;
  gData.erase(s->bytes);
  // What the runtime may read while freeing it is really there.
  s->byteLength = kClaimedStoredBytes;
}

REALstring ConvertString(REALstring s, uint32_t encoding) {
  if (!IsClaimed(s)) return RuntimeEntry<EntryPoint::kConvertString>()(s, encoding);
  const int64_t length = ConvertedLength(s->byteLength, s->encoding, encoding);
  return length < 0 ? nullptr : MakeClaimed(static_cast<int32_t>(length), encoding);
}

RBBoolean GetStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  if (!IsClaimed(s)) return RuntimeEntry<EntryPoint::kGetStringData>()(s, encoding, out);
  if (!out) return 0;
  const int64_t length = ConvertedLength(s->byteLength, s->encoding, encoding);
  if (length < 0) return 0;
  void* data = std::calloc(kClaimedStoredBytes + 4, 1);
  if (!data) return 0;
  gCopies.insert(data);
  gData[data] = static_cast<int32_t>(length);
  *out = REALstringData{};
  out->data = data;
  out->length = static_cast<int32_t>(length);
  out->encoding = encoding;
  return 1;
}

void DisposeStringData(REALstringData* record) {
  if (record && gCopies.erase(record->data)) {
    gData.erase(record->data);
    std::free(record->data);
    *record = REALstringData{};
    return;
  }
  RuntimeEntry<EntryPoint::kDisposeStringData>()(record);
}

REALstring BuildString(const void* bytes, int32_t byteCount) {
  const auto claimed = gData.find(bytes);
  if (claimed != gData.end() && byteCount > kClaimedStoredBytes) {
    return byteCount <= claimed->second ? MakeClaimed(byteCount, EncodingNone) : nullptr;
  }
  return RuntimeEntry<EntryPoint::kBuildString>()(bytes, byteCount);
}

void UnlockString(REALstring s) {
  ForgetIfLast(s);
  RuntimeEntry<EntryPoint::kUnlockString>()(s);
}

}  // namespace

void* ClaimingResolve(const char* name) {
  void* runtimeEntry = runtime::Resolve(name);
  // Withheld or unknown names stay so.
  if (!runtimeEntry) return nullptr;
  const auto is = [name](EntryPoint e) { return std::strcmp(name, host_abi::NameOf(e)) == 0; };
  if (is(EntryPoint::kConvertString)) return reinterpret_cast<void*>(&ConvertString);
  if (is(EntryPoint::kGetStringData)) return reinterpret_cast<void*>(&GetStringData);
  if (is(EntryPoint::kDisposeStringData)) return reinterpret_cast<void*>(&DisposeStringData);
  if (is(EntryPoint::kBuildString)) return reinterpret_cast<void*>(&BuildString);
  if (is(EntryPoint::kUnlockString)) return reinterpret_cast<void*>(&UnlockString);
  return runtimeEntry;
}

ClaimedString::ClaimedString(int32_t length, uint32_t encoding) : s_(MakeClaimed(length, encoding)) {}

ClaimedString::~ClaimedString() { ReleaseClaimed(s_); }

bool IsClaimed(REALstring s) { return s && gStrings.contains(s); }

void ReleaseClaimed(REALstring s) {
  ForgetIfLast(s);
  runtime::Release(s);
}

int64_t ClaimedAlive() { return static_cast<int64_t>(gStrings.size() + gCopies.size()); }

}  // namespace test
