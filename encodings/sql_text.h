// SQL text helpers: undoing MySQL's backslash escapes, and replacing the
// keywords TRUE and FALSE outside quoted literals by 1 and 0.
#pragma once

#include "host/host_abi.h"

// DecodingFromMySQLZQT(s): the stored bytes of s (its tag is not looked at)
// with each escape "\0", "\'", "\"", "\b", "\n", "\r", "\t", "\Z", "\\", "\%"
// and "\_" replaced by the byte it stands for; a backslash before any other
// byte stays with that byte, and a final backslash stays. Tagged EncodingNone,
// also when every byte is ASCII; nil for nil, empty or a failed work buffer.
// Example: "It\'s\n" (8 bytes) gives "It's" and a line feed.
REALstring DecodingFromMySQL(REALstring s);

// SQLReplaceBooleanZQT(s): the UTF-8 text of s with TRUE and FALSE (any mix of
// case) replaced by "1" and "0" where they start a token outside quoted
// literals, are followed by a delimiter (a byte below 0x21 or of 0x80 and
// above, '(', ')', ',', ';'), and more than 5 bytes remain from the keyword
// on; so neither is replaced when it ends the text. Characters outside ASCII
// pass through unchanged (their bytes are delimiters); for ASCII text the
// result is the same as when the ASCII form is read. Unbalanced quotes are
// text. Tagged EncodingUTF8; nil for nil, for empty text or text that the host
// cannot give as UTF-8, or when the builder fails. Releases the view and the
// builder on every path.
// Example: "SELECT * FROM t WHERE a = TRUE AND b = FALSE ORDER BY c" gives
// "SELECT * FROM t WHERE a = 1 AND b = 0 ORDER BY c".
REALstring SQLReplaceBooleanZQT(REALstring s);
