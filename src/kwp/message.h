#pragma once
// Message: a byte string of 0 to 255 bytes, numbered from 1. Requests, responses and the
// program's texts (code page 866) are all Messages. A read past the end gives 0 and never
// touches memory beyond the Message; appending to a full Message drops the byte.

#include <array>
#include <cstdint>
#include <initializer_list>

#include "platform/cp866.h"
#include "platform/text.h"

namespace tervane {

class Message {
 public:
  static constexpr int Capacity = 255;

  Message() = default;
  Message(std::initializer_list<std::uint8_t> bytes);
  Message(TextView text);  // texts convert freely: the program's texts are Messages too
  template <std::size_t N>
  Message(const Cp866Text<N>& text) : Message(TextView(text)) {}

  int length() const { return length_; }
  bool empty() const { return length_ == 0; }

  // Byte at position 1 to length(); 0 for any other position.
  std::uint8_t operator[](int position) const;

  void append(std::uint8_t byte);
  void append(TextView text);
  Message& operator+=(TextView text);

  // Bytes from position to the end (empty when position is past the end).
  Message from(int position) const;
  // The first n bytes (all when n is longer).
  Message first(int n) const;

  operator TextView() const { return TextView(bytes_.data(), length_); }
  friend bool operator==(const Message& a, const Message& b);

 private:
  std::array<std::uint8_t, Capacity> bytes_{};
  std::uint8_t length_ = 0;
};

Message operator+(Message left, TextView right);

}  // namespace tervane
