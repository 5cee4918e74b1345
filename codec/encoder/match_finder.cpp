// The tree walk: from the newest position of the hash down, each node is compared with
// the new position from the length both bounds already share; the node goes to the new
// position's smaller or larger side, and the walk follows the node's other child. The
// new position becomes the root. Nodes older than the window are cut off on the way.
#include "codec/encoder/match_finder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

// 2^18 trees: for a 2 MiB window about 8 positions each; deeper trees cost little.
inline constexpr int kHashBits = 18;
inline constexpr int32_t kMinLength = 3;

uint64_t Load64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The bytes a and b share from `from` on, at most limit: eight at a time while eight are
// left, the first difference being the lowest differing byte of a little-endian word.
// The byte loop made the finder 26% dearer (5.0 G against 3.7 G instructions, level 9).
int32_t CommonLength(const uint8_t* a, const uint8_t* b, int32_t from, int32_t limit) {
  int32_t length = from;
  while (length + 8 <= limit) {
    const uint64_t difference = Load64(a + length) ^ Load64(b + length);
    if (difference != 0) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(difference)
                                                                  : std::countl_zero(difference);
      return length + bits / 8;
    }
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

}  // namespace

MatchFinder::MatchFinder(const uint8_t* data, size_t size, int32_t windowSize, int32_t depth)
    : data_(data),
      size_(size),
      windowMask_(static_cast<uint32_t>(windowSize) - 1),
      depth_(depth),
      head_(size_t{1} << kHashBits, kNone),
      child_(2 * static_cast<size_t>(windowSize), kNone) {
  assert(windowSize > 0 && (windowSize & (windowSize - 1)) == 0);
  assert(size < kNone);
}

uint32_t MatchFinder::Hash(size_t pos) const {
  const uint32_t key =
      (uint32_t{data_[pos]} << 16) | (uint32_t{data_[pos + 1]} << 8) | data_[pos + 2];
  return (key * 2654435761u) >> (32 - kHashBits);
}

int32_t MatchFinder::Find(size_t pos, int32_t maxLength, FoundMatch* matches) {
  return Insert(pos, maxLength, matches);
}

void MatchFinder::Skip(size_t pos) { Insert(pos, 0, nullptr); }

int32_t MatchFinder::Insert(size_t pos, int32_t maxLength, FoundMatch* matches) {
  assert(pos == next_);
  next_ = pos + 1;
  if (size_ - pos < static_cast<size_t>(kMinLength)) return 0;
  // The tree is sorted on up to kMaxLength bytes, whatever the caller's limit.
  const auto limit = static_cast<int32_t>(std::min<size_t>(kMaxLength, size_ - pos));
  const auto here = static_cast<uint32_t>(pos);
  uint32_t& head = head_[Hash(pos)];
  uint32_t node = head;
  head = here;
  uint32_t* smaller = &child_[2 * (here & windowMask_)];     // gets nodes below pos
  uint32_t* larger = &child_[2 * (here & windowMask_) + 1];  // gets nodes above pos
  int32_t smallerLength = 0;  // bytes shared with every node on the smaller side
  int32_t largerLength = 0;
  int32_t best = kMinLength - 1;
  int32_t found = 0;
  const uint8_t* const current = data_ + pos;
  for (int32_t budget = depth_;; --budget) {
    // Offsets stay below the window: a node as old as the window shares its slot.
    if (node == kNone || here - node > windowMask_ || budget == 0) {
      *smaller = kNone;
      *larger = kNone;
      return found;
    }
    uint32_t* const pair = &child_[2 * (node & windowMask_)];
    const uint8_t* const candidate = data_ + node;
    const int32_t length =
        CommonLength(candidate, current, std::min(smallerLength, largerLength), limit);
    if (length > best && matches != nullptr) {
      best = length;
      const int32_t reported = std::min(length, maxLength);
      if (reported >= kMinLength && (found == 0 || reported > matches[found - 1].length)) {
        matches[found++] = FoundMatch{reported, static_cast<int32_t>(here - node)};
      }
    }
    if (length == limit) {
      // The same bytes as far as the tree sorts: the node's children become pos's.
      *smaller = pair[0];
      *larger = pair[1];
      return found;
    }
    if (candidate[length] < current[length]) {
      *smaller = node;
      smaller = &pair[1];
      node = pair[1];
      smallerLength = length;
    } else {
      *larger = node;
      larger = &pair[0];
      node = pair[0];
      largerLength = length;
    }
  }
}
