/*
 * Implements the bounded byte string. Additions of every kind pass through the single-byte append,
 * which alone enforces the capacity, and the slices build new Messages the same way.
 */
#include "kwp/message.h"

#include <algorithm>

namespace tervane {

Message::Message(std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) append(b);
}

Message::Message(TextView text) { append(text); }

std::uint8_t Message::operator[](int position) const {
  if (position < 1 || position > length_) return 0;
  return bytes_[position - 1];
}

void Message::append(std::uint8_t byte) {
  // At 255 the byte is dropped; without the test the write would leave the array and the eight-bit
  // length would wrap to 0.
  if (length_ < Capacity) bytes_[length_++] = byte;
}

void Message::append(TextView text) {
  for (std::uint8_t b : text) append(b);
}

Message& Message::operator+=(TextView text) {
  append(text);
  return *this;
}

Message Message::from(int position) const {
  Message out;
  // A position of 0 or less counts as 1 and copies the whole Message.
  for (int i = std::max(position, 1); i <= length_; ++i) out.append(bytes_[i - 1]);
  return out;
}

Message Message::first(int n) const {
  Message out;
  // A zero or negative n copies nothing.
  for (int i = 1; i <= std::min(n, static_cast<int>(length_)); ++i) out.append(bytes_[i - 1]);
  return out;
}

bool operator==(const Message& a, const Message& b) {
  // Bytes beyond the length take no part in the comparison.
  return a.length_ == b.length_ && std::equal(a.bytes_.begin(), a.bytes_.begin() + a.length_, b.bytes_.begin());
}

Message operator+(Message left, TextView right) {
  left.append(right);
  return left;
}

}  // namespace tervane
