// The mark on every kept file (kept_mark.cpp): a keyed hash of its content
// that only this user's programs can make, so that a file a repository
// commits beside its map under a kept file's name is never taken for one.
//
// The key is this user's secret, KEPT_SECRET_SIZE random bytes in the file
// KEPT_SECRET_FILE of the state folder (made 0600 once, when a kept file is
// first written); the mark is the first KEPT_MARK_SIZE bytes of HMAC-SHA-256
// of the content, in lower-case hex. Kept files in this user's own folders are
// trusted with or without a mark (older versions wrote none, and nobody else
// can write there); in the map's own folder only a file with its mark is.
#pragma once

#include <cstddef>
#include <string>

#include "file_ops.h"
#include "file_result.h"
#include "map_place.h"

const char* const KEPT_SECRET_FILE = "secret";  // in the state folder
const std::size_t KEPT_SECRET_SIZE = 32;
const std::size_t KEPT_MARK_SIZE = 16;          // bytes of the keyed hash kept: 32 hex digits

// Reads this user's secret into `secret`; with `make`, makes it (and the
// state folder) when it is missing. Fails, `secret` left empty, where the
// state folder cannot be used or the file is not this user's private secret.
FileResult load_kept_secret(bool make, Bytes& secret);

// The mark of `content` with `secret`; "" when there is no secret.
std::string kept_mark(const Bytes& secret, const Bytes& content);

// Whether kept files found in `folder` (one of `place`'s kept folders) are
// trusted only with their mark: the map's own folder, which the files of a
// repository share.
bool mark_needed(const std::string& folder, const MapPlace& place);

// Refuses a kept file found in `folder` whose `mark` is not the mark of its
// `content`, where the folder needs one (mark_needed).
FileResult check_kept_mark(const std::string& folder, const MapPlace& place, const Bytes& secret,
                           const Bytes& content, const std::string& mark);
