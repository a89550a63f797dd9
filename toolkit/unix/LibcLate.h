#pragma once

#include <initializer_list>
#include <string_view>

// What the C library gives that the program needs only after its first frame
// or on a failure, reached without making the loader look it up at start
// (see LibcLate.cpp).

// The name the program was started by: argv[0], or without its folders.
const char* ProgramInvocationName() noexcept;
const char* ProgramInvocationShortName() noexcept;

// Parts written to standard error one after another, as one line of a
// program whose standard error is unbuffered; nothing if there is none.
void WriteToStderr(std::initializer_list<std::string_view> Parts) noexcept;
