/*
 * Stores a set of enumeration values in one 64-bit word, in which bit i stands for the value whose
 * underlying number is i. N only has to stay at or below 64 and does not change the storage. The
 * set operations are bitwise: + is union, - is difference and * is intersection.
 */
#pragma once
// TSet<E>: a set of enumeration values stored as bits; the bit of a value is its position.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

template <typename E, std::size_t N = 64>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> values) {
    for (E v : values) Include(v);
  }
  constexpr bool Contains(E v) const { return (bits_ >> Bit(v)) & 1u; }
  // Include and Exclude return the set, so calls chain, as in TSet<E>{}.Include(a).Exclude(b).
  constexpr TSet& Include(E v) { bits_ |= Mask(v); return *this; }
  constexpr TSet& Exclude(E v) { bits_ &= ~Mask(v); return *this; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint64_t Bits() const { return bits_; }
  // Turns a raw word back into a set, so Bits() and FromBits round-trip; the operators build their
  // results through it.
  static constexpr TSet FromBits(uint64_t bits) { TSet s; s.bits_ = bits; return s; }

  constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr TSet& operator+=(TSet o) { bits_ |= o.bits_; return *this; }
  constexpr TSet& operator-=(TSet o) { bits_ &= ~o.bits_; return *this; }
  constexpr TSet& operator*=(TSet o) { bits_ &= o.bits_; return *this; }
  constexpr bool operator==(const TSet&) const = default;
  // Subset test, as `a <= b` in the original language.
  constexpr bool operator<=(TSet o) const { return (bits_ & ~o.bits_) == 0; }

 private:
  static_assert(N <= 64, "TSet holds at most 64 values");
  static constexpr unsigned Bit(E v) { return static_cast<unsigned>(v); }
  static constexpr uint64_t Mask(E v) { return uint64_t{1} << Bit(v); }
  uint64_t bits_ = 0;
};
