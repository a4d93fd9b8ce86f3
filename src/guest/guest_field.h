#pragma once
// Typed fields of guest records. A record is described once as a view: a
// struct holding the record's guest address with one accessor per field,
//
//   struct CharaStatus : GuestRecord {
//     using GuestRecord::GuestRecord;
//     GuestField<std::int16_t> hp() const { return At<std::int16_t>(0x40); }
//     GuestPtrField<CharaStatus> foe() const { return PtrAt<CharaStatus>(0xc0); }
//   };
//
// so that code reads close to a plain struct (`if (s.hp() > 0) s.hp() -= 1;`)
// while every access stays an unaligned read or write of the guest bytes
// (Guest_Read / Guest_Write): no host struct is laid over guest memory.
//
// A field that holds a guest address is a GuestPtrField<R>: reading it gives a
// GuestPtr<R>, a typed address with no arithmetic and no conversion to an
// integer, so that it can be followed to an R but never taken for the base of
// another record. R is a record view, or GuestField<T> for a pointer to a
// single word.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "guest/memory.h"

// A reference to one value of type T at a guest address.
template <typename T>
class GuestField {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using value_type = T;
  static constexpr std::uint32_t kSize = sizeof(T);

  constexpr explicit GuestField(GuestAddr at) : at_(at) {}
  GuestField(const GuestField&) = default;
  // Assigning one field to another copies the value, as with a plain member.
  GuestField& operator=(const GuestField& other) { return *this = other.get(); }

  T get() const { return Guest_Read<T>(at_); }
  operator T() const { return get(); }
  GuestField& operator=(T v) {
    Guest_Write<T>(at_, v);
    return *this;
  }
  // The field's own guest address (to hand a callee that writes it).
  GuestAddr addr() const { return at_; }

  template <typename U>
  GuestField& operator+=(U v) { return *this = static_cast<T>(get() + v); }
  template <typename U>
  GuestField& operator-=(U v) { return *this = static_cast<T>(get() - v); }
  template <typename U>
  GuestField& operator*=(U v) { return *this = static_cast<T>(get() * v); }
  template <typename U>
  GuestField& operator/=(U v) { return *this = static_cast<T>(get() / v); }
  template <typename U>
  GuestField& operator%=(U v) { return *this = static_cast<T>(get() % v); }
  template <typename U>
  GuestField& operator|=(U v) { return *this = static_cast<T>(get() | v); }
  template <typename U>
  GuestField& operator&=(U v) { return *this = static_cast<T>(get() & v); }
  template <typename U>
  GuestField& operator^=(U v) { return *this = static_cast<T>(get() ^ v); }
  template <typename U>
  GuestField& operator<<=(U v) { return *this = static_cast<T>(get() << v); }
  template <typename U>
  GuestField& operator>>=(U v) { return *this = static_cast<T>(get() >> v); }
  GuestField& operator++() { return *this += 1; }
  GuestField& operator--() { return *this -= 1; }
  T operator++(int) {
    const T old = get();
    *this += 1;
    return old;
  }
  T operator--(int) {
    const T old = get();
    *this -= 1;
    return old;
  }

 private:
  GuestAddr at_;
};

// N values of type T one after another (a matrix, a vector, a byte list).
template <typename T, std::uint32_t N>
class GuestArray {
 public:
  static constexpr std::uint32_t kCount = N;
  static constexpr std::uint32_t kSize = N * sizeof(T);

  constexpr explicit GuestArray(GuestAddr at) : at_(at) {}
  GuestField<T> operator[](std::uint32_t i) const { return GuestField<T>(at_ + i * sizeof(T)); }
  // The first element's guest address (to hand callees that take the block).
  GuestAddr addr() const { return at_; }

 private:
  GuestAddr at_;
};

// A guest class's table of guest code addresses (slot +8 the destructor); a
// record's vtable word points at one.
struct GuestVtable;

// Bytes a GuestPtr<R> needs in guest memory to be followed: R::kSize.
template <typename R>
inline constexpr std::uint32_t kGuestSizeOf = R::kSize;

// A guest address known to point at an R (0 is null). It can be compared,
// tested and followed; it converts to no integer and takes no offset.
template <typename R>
class GuestPtr {
 public:
  constexpr GuestPtr() = default;
  constexpr explicit GuestPtr(GuestAddr addr) : addr_(addr) {}

  explicit operator bool() const { return addr_ != 0; }
  // No number comes out of it, not even through a cast.
  template <typename I>
    requires(std::is_arithmetic_v<I> && !std::is_same_v<I, bool>)
  explicit operator I() const = delete;
  bool operator==(const GuestPtr&) const = default;

  // The pointee, R viewing the address.
  R operator*() const { return R{addr_}; }
  struct Arrow {
    R r;
    const R* operator->() const { return &r; }
  };
  Arrow operator->() const { return Arrow{R{addr_}}; }

  // True when not null and the whole pointee lies in guest memory: a pointer
  // word read from data is tested so before it is followed.
  bool Reachable() const { return addr_ != 0 && Guest_InRange(addr_, kGuestSizeOf<R>); }
  // The pointee's address, for callees that take one.
  GuestAddr addr() const { return addr_; }

 private:
  GuestAddr addr_ = 0;
};

// A 32-bit field of a record that holds the guest address of an R.
template <typename R>
class GuestPtrField {
 public:
  constexpr explicit GuestPtrField(GuestAddr at) : at_(at) {}
  GuestPtrField(const GuestPtrField&) = default;
  GuestPtrField& operator=(const GuestPtrField& other) { return *this = other.get(); }

  GuestPtr<R> get() const { return GuestPtr<R>(Guest_Read<std::uint32_t>(at_)); }
  operator GuestPtr<R>() const { return get(); }
  GuestPtrField& operator=(GuestPtr<R> p) {
    Guest_Write<std::uint32_t>(at_, p.addr());
    return *this;
  }
  GuestPtrField& operator=(std::nullptr_t) { return *this = GuestPtr<R>(); }

  explicit operator bool() const { return static_cast<bool>(get()); }
  template <typename I>
    requires(std::is_arithmetic_v<I> && !std::is_same_v<I, bool>)
  explicit operator I() const = delete;
  R operator*() const { return *get(); }
  typename GuestPtr<R>::Arrow operator->() const { return get().operator->(); }
  bool Reachable() const { return get().Reachable(); }

  // The guest address of the pointer word itself (not of what it points to).
  GuestAddr addr() const { return at_; }

 private:
  GuestAddr at_;
};

template <typename T>
inline constexpr std::uint32_t kGuestSizeOf<GuestField<T>> = sizeof(T);
template <typename R>
inline constexpr std::uint32_t kGuestSizeOf<GuestPtrField<R>> = 4;

// Base of record views: the record's guest address and typed field makers.
struct GuestRecord {
  constexpr explicit GuestRecord(GuestAddr base) : base_(base) {}
  GuestAddr addr() const { return base_; }
  explicit operator bool() const { return base_ != 0; }

 protected:
  template <typename T>
  GuestField<T> At(std::uint32_t offset) const { return GuestField<T>(base_ + offset); }
  template <typename T, std::uint32_t N>
  GuestArray<T, N> ArrayAt(std::uint32_t offset) const { return GuestArray<T, N>(base_ + offset); }
  template <typename R>
  GuestPtrField<R> PtrAt(std::uint32_t offset) const { return GuestPtrField<R>(base_ + offset); }
  // A record embedded in this one at `offset`.
  template <typename R>
  R RecordAt(std::uint32_t offset) const { return R{base_ + offset}; }

 private:
  GuestAddr base_;
};

// A typed pointer to a record view `r` (to store in a pointer field).
template <typename R>
GuestPtr<R> GuestPtrTo(const R& r) { return GuestPtr<R>(r.addr()); }
