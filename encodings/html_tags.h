// HTML tag removal by counting angle brackets byte by byte.
#pragma once

#include "host/host_abi.h"

// RemoveHTMLTagsWithZQT(s, replacement): the UTF-8 text of s without its tags;
// each byte inside a tag becomes one copy of the replacement (cut at its first
// zero byte; nil appends nothing). Tagged EncodingUTF8; nil for nil or when
// nothing is left. Example: ("<p>Hi</p>", "*") gives "*Hi**".
REALstring RemoveHTMLTagsWith(REALstring s, REALstring replacement);

// RemoveHTMLTagsZQT(s): RemoveHTMLTagsWith(s, nil).
REALstring RemoveHTMLTags(REALstring s);
