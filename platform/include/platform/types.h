// Scalar types and status codes shared by every platform service.
#pragma once

#include <cstddef>
#include <cstdint>

using OSStatus = std::int32_t;
using OSErr = std::int16_t;
using Boolean = std::uint8_t;
using UInt8 = std::uint8_t;
using SInt16 = std::int16_t;
using UInt16 = std::uint16_t;
using SInt32 = std::int32_t;
using UInt32 = std::uint32_t;
using SInt64 = std::int64_t;
using UInt64 = std::uint64_t;
using Float32 = float;
using Float64 = double;
using ItemCount = std::size_t;
using FourCharCode = UInt32;
using OSType = FourCharCode;

// A length-prefixed string: byte 0 is the count, bytes 1..count the characters.
using Str255 = unsigned char[256];
using ConstStr255Param = const unsigned char*;

constexpr OSStatus noErr = 0;

// Failure statuses are negative and never have zero low 8 bits, so that a status that becomes an
// exit status can never read as success.
constexpr OSStatus paramErr = -50;         // null, stale or out-of-range argument
constexpr OSStatus memFullErr = -108;      // a limit on size or memory was reached
constexpr OSStatus fnfErr = -43;           // no such file or directory
constexpr OSStatus ioErr = -36;            // reading or writing failed
constexpr OSStatus permErr = -54;          // permission denied
constexpr OSStatus unimpErr = -4;          // not supported here
constexpr OSStatus internalErr = -2070;    // the platform failed in a way it did not foresee
constexpr OSStatus eventNotHandledErr = -9874;

// Four-character codes: the first character is the most significant byte.
constexpr FourCharCode FourCC(const char (&code)[5]) {
  return (static_cast<FourCharCode>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<FourCharCode>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<FourCharCode>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<FourCharCode>(static_cast<unsigned char>(code[3]));
}
