#pragma once

#include <exception>
#include <string>
#include <string_view>

// The root of every failure the toolkit raises. Message is what a user reads
// in the error dialog, so it names what failed and why.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// A resource the toolkit needs is missing from the executable.
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

// A component stream is malformed or does not fit the component read from it.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// An operation was used in a state that does not allow it.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// The native window system refused an operation; the message carries its own text.
class EOSError : public Exception {
public:
    using Exception::Exception;
};

// ASCII case-insensitive comparison, as identifiers and resource names are compared.
bool SameText(std::string_view a, std::string_view b) noexcept;
