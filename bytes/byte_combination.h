// Host methods that make new byte strings: AND, OR and XOR of a string with a
// repeating key, the XOR that also mixes in the byte position, the joining of
// two to six strings as raw bytes, and strings of random bytes. Arguments are
// read as raw bytes whatever their tags; every result is tagged EncodingNone
// except random strings in ASCII mode, which are tagged EncodingASCII.
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// StringANDZQT(a, b), StringORZQT(a, b), StringXORZQT(a, b): a result as long
// as a whose byte i is a[i] combined with b[i mod len(b)], so that b repeats
// as a key and its bytes beyond len(a) are not used. Nil when a or b is nil
// or empty (an empty key has nothing to repeat), when len(a) + 5 reaches
// 2^31, or when the work buffer cannot be had.
// Example: StringAND("abc", 0xDF) gives "ABC"; StringOR("ABC", " ") "abc".
REALstring StringAND(REALstring a, REALstring b);
REALstring StringOR(REALstring a, REALstring b);
REALstring StringXOR(REALstring a, REALstring b);

// StringXOR2ZQT(a, b): byte i is a[i] ^ (i mod 256) ^ b[i mod len(b)]; nil
// in the cases of StringXOR. Applied twice with the same b it gives a back.
REALstring StringXOR2(REALstring a, REALstring b);

// ConcatBinaryStringsZQT(a, b, c, d, e, f): the bytes of the non-nil
// arguments one after the other, in argument order, tagged EncodingNone
// whatever their tags; nil when there are no bytes at all, when the total
// length plus 10 reaches 2^31, or when the work buffer cannot be had.
// Example: ("ab", nil, "cd", nil, nil, nil) gives "abcd".
REALstring ConcatBinaryStringsZQT(REALstring a, REALstring b, REALstring c, REALstring d, REALstring e, REALstring f);
// The host's five forms: the worker with nil in the missing places.
REALstring ConcatBinaryStringsZQT6(REALstring a, REALstring b, REALstring c, REALstring d, REALstring e, REALstring f);
REALstring ConcatBinaryStringsZQT5(REALstring a, REALstring b, REALstring c, REALstring d, REALstring e);
REALstring ConcatBinaryStringsZQT4(REALstring a, REALstring b, REALstring c, REALstring d);
REALstring ConcatBinaryStringsZQT3(REALstring a, REALstring b, REALstring c);
REALstring ConcatBinaryStringsZQT2(REALstring a, REALstring b);

// RandomBytesStringZQT(Length, ASCII): Length bytes from the standard
// library's generator, one rand() per byte, first byte first: 32 + r mod 96
// (32 to 127) tagged EncodingASCII when ASCII is true, the low 8 bits of r
// tagged EncodingNone otherwise. Nil when Length is below 1 or the work
// buffer cannot be had. Seeding the generator with srand replays the bytes.
REALstring RandomBytesStringZQT(int32_t Length, RBBoolean ASCII);
