// String objects: immutable text with a Mac OS Roman byte view.
#pragma once

#include "platform/types.h"

struct __CFString;
using CFStringRef = const __CFString*;
using CFStringEncoding = UInt32;
using CFTypeRef = const void*;

constexpr CFStringEncoding kCFStringEncodingMacRoman = 0;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

// A constant string object for a literal. It lives until the process ends; releasing it does
// nothing.
CFStringRef CFStringMakeConstantString(const char* utf8);
#define CFSTR(literal) CFStringMakeConstantString("" literal "")

// A new string object from UTF-8 bytes (length bytes at utf8, no terminator needed). Invalid
// UTF-8 is kept as Unicode replacement characters; nothing past length is read. Null on failure.
CFStringRef CFStringCreateWithUTF8(const char* utf8, std::size_t length);

// The characters as NUL-terminated bytes in the encoding, valid while the string lives; null when
// the encoding is not supported or a character has no form in it.
const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);

// The characters as NUL-terminated UTF-8, valid while the string lives; null for a null string.
const char* CFStringGetUTF8(CFStringRef string);

// The characters as NUL-terminated UTF-8 fit for a line of output: each control character (C0,
// DEL, C1) written as \xNN of its bytes. Valid while the string lives; null for a null string.
const char* CFStringGetPrintableUTF8(CFStringRef string);

// Releases a string object made by a Create or Copy call. Null is ignored.
void CFRelease(CFTypeRef object);
